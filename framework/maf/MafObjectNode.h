// A list of objects for other libraries of the IMS stack. A list is a pointer to its first node, and null when it is
// empty. It owns its nodes but not their objects, and holds an object at most once.
#pragma once

#include "base/Export.h"

struct MafObjectNode {
  void* object;
  MafObjectNode* next;
  MafObjectNode** link;  // What points at this node: the list, or the previous node's `next`.
};

// What the list functions answer.
enum MafListResult : int {
  kMafListOk = 0,
  kMafListNoMemory = -1,
  kMafListBadArgument = -2,
  kMafListNotFound = -6,
  kMafListDuplicate = -11,
};

// Sets `*match` to 1 for an object that is wanted. A result other than 0 ends the walk and becomes the walk's result.
using MafCompareFunction = int (*)(void* object, void* data, int* match);
using MafReleaseFunction = void (*)(void* object, void* data);

// Inserts at the front.
VESK_API int MafObjectNode_AddMafObject(MafObjectNode** list, void* object);
VESK_API int MafObjectNode_AppendMafObject(MafObjectNode** list, void* object);
VESK_API int MafObjectNode_RemoveMafObject(MafObjectNode** list, void* object);
// `release`, if given, is called for each object that has been removed.
VESK_API int MafObjectNode_RemoveAllMatchingMafObject(MafObjectNode** list, MafCompareFunction compare,
                                                      MafReleaseFunction release, void* data);
// `*found` must be null, and stays null when nothing matches.
VESK_API int MafObjectNode_GetFirstMatchingMafObject(MafObjectNode** list, MafCompareFunction compare, void* data,
                                                     void** found);
VESK_API int MafObjectNode_GetListSize(MafObjectNode* first, unsigned int* count);
// `*object` must be null. The first object has index 0.
VESK_API int MafObjectNode_GetNthObject(MafObjectNode* first, unsigned int index, void** object);
