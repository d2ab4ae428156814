/*
 * Keeps a doubly linked list whose back links point at pointers rather than at nodes. The
 * functions search for a link, the place that holds a node's address, and insert or remove there,
 * so the head of the list needs no special case. Nodes are allocated and freed here, while the
 * objects stay the caller's.
 */
#include "framework/maf/MafObjectNode.h"

#include "base/Log.h"
#include "base/Memory.h"

namespace {

// The link that points at the object's node, or the null link at the end of the list.
MafObjectNode** linkTo(MafObjectNode** list, const void* object) {
  while (*list && (*list)->object != object) list = &(*list)->next;
  // In a list of A and B, searching for B gives A's `next`. Searching for an absent C gives B's
  // `next`, which is null and is where an append belongs.
  return list;
}

int insertAt(MafObjectNode** link, void* object) {
  MafObjectNode* node = vesk::makeBlock<MafObjectNode>(vesk::MemoryCategory::kFramework, 1).release();
  if (!node) return kMafListNoMemory;
  *node = {object, *link, link};
  // The node that was at this place now hangs from the new node's `next`, so its back link must
  // move there.
  if (node->next) node->next->link = &node->next;
  *link = node;
  return kMafListOk;
}

void removeAt(MafObjectNode** link) {
  MafObjectNode* node = *link;
  *link = node->next;
  // The successor takes over the removed node's link. Otherwise its back link would point into
  // freed memory.
  if (node->next) node->next->link = link;
  __free(node);
}

// Moves `link` on to the next matching node, or to the end of the list. Answers a failure of `compare`.
int findMatch(MafObjectNode**& link, MafCompareFunction compare, void* data) {
  for (; *link; link = &(*link)->next) {
    int match = 0;
    // On a failure `link` stays at the node that failed, and the callers pass the result on
    // unchanged.
    if (const int failure = compare((*link)->object, data, &match)) {
      MAF_TRACE("pCompareFunc %p failed!", reinterpret_cast<const void*>(compare));
      return failure;
    }
    // Only exactly 1 is a match; 0, 2 or -1 moves on to the next node.
    if (match == 1) break;
  }
  return kMafListOk;
}

}  // namespace

int MafObjectNode_AddMafObject(MafObjectNode** list, void* object) {
  if (!list || !object) return kMafListBadArgument;
  // The whole list is searched for a duplicate first, although the insertion is at the front.
  return *linkTo(list, object) ? kMafListDuplicate : insertAt(list, object);
}

int MafObjectNode_AppendMafObject(MafObjectNode** list, void* object) {
  if (!list || !object) return kMafListBadArgument;
  MafObjectNode** link = linkTo(list, object);
  return *link ? kMafListDuplicate : insertAt(link, object);
}

int MafObjectNode_RemoveMafObject(MafObjectNode** list, void* object) {
  if (!list || !object) return kMafListBadArgument;
  MafObjectNode** link = linkTo(list, object);
  if (!*link) return kMafListNotFound;
  removeAt(link);
  return kMafListOk;
}

int MafObjectNode_RemoveAllMatchingMafObject(MafObjectNode** list, MafCompareFunction compare,
                                             MafReleaseFunction release, void* data) {
  if (!list || !compare) return kMafListBadArgument;
  // `link` is not advanced after a removal, because it then holds the successor. If A and B both
  // match, removing A puts B at the same link, where it is compared next. A later failure of
  // `compare` does not bring back what was removed.
  for (MafObjectNode** link = list;;) {
    const int result = findMatch(link, compare, data);
    if (result != kMafListOk || !*link) return result;
    void* object = (*link)->object;
    MAF_TRACE("Found match on object %p for pData %p", object, data);
    removeAt(link);
    // The object has left the list by now, so `release` may free it. It must not remove the node
    // before it, since `link` may lie in that node.
    if (release) release(object, data);
  }
}

int MafObjectNode_GetFirstMatchingMafObject(MafObjectNode** list, MafCompareFunction compare, void* data,
                                            void** found) {
  if (!list || !compare || !found || *found) return kMafListBadArgument;
  MafObjectNode** link = list;
  const int result = findMatch(link, compare, data);
  // No match answers kMafListOk too, so the caller tells the cases apart by `*found`.
  if (result != kMafListOk || !*link) return result;
  *found = (*link)->object;
  MAF_TRACE("Found matching IMaf Object %p for pData %pin this object list", *found, data);
  return kMafListOk;
}

int MafObjectNode_GetListSize(MafObjectNode* first, unsigned int* count) {
  if (!count) return kMafListBadArgument;
  *count = 0;
  for (const MafObjectNode* node = first; node; node = node->next) ++*count;
  return kMafListOk;
}

int MafObjectNode_GetNthObject(MafObjectNode* first, unsigned int index, void** object) {
  if (!object || *object) return kMafListBadArgument;
  const MafObjectNode* node = first;
  // In a list of two objects, index 1 takes one step to the second node, and index 2 runs to null
  // and answers kMafListNotFound.
  for (; node && index > 0; --index) node = node->next;
  if (!node) return kMafListNotFound;
  *object = node->object;
  return kMafListOk;
}
