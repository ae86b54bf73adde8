/*
 * Renames a variable group and picks the text sent with it: the page's choice for the new name,
 * else what is stored under the old one.
 */
#include "parsers/MarkerConfigure.h"

void KVBMoveVariableGroup(IKVBComponent* descriptor, IKVBVariableSupport& support, const CKVBMarkerPage& page,
                          const std::string& oldName, const std::string& newName) {
    const std::string* chosen = page.FindVariableGroup(newName);
    // Declared out here because chosen may point into it until the rename call returns.
    std::string carried;
    if (!chosen && !newName.empty()) {
        vlm::Bstr stored;
        vlm::variables::GetStored(descriptor, vlm::variables::GroupKey(oldName.c_str()).c_str(),
                                  stored.ReleaseAndGetAddressOf());
        if (stored.Get()) {
            carried = vlm::WideToAnsi(stored.View());
            chosen = &carried;
        }
    }
    support.RenameVariableGroup(oldName.c_str(), newName.c_str(), chosen ? chosen->c_str() : nullptr);
}
