/*
 * Grows and searches the tree of response items, in which a parent owns its children and a child
 * points back without owning.
 */
#include "connectors/imap/IMAPResponseItem.h"

#include "connectors/imap/IMAPText.h"

IMAPResponseItem& IMAPResponseItem::AddChild() {
    // Every child is a separate heap object, so the returned reference outlives later growth of
    // the vector.
    auto& child = children.emplace_back(std::make_unique<IMAPResponseItem>());
    child->parent = this;
    return *child;
}

IMAPResponseItem* IMAPResponseItem::FindChild(std::string_view name) const {
    for (const auto& child : children)
        if (vlm::EqualsNoCase(child->keyword, name))
            return child.get();
    return nullptr;
}
