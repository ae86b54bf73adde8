/*
 * Supplies the descriptor defaults, the script text and the Configure answer of the two actors
 * that steer a loop. Each writes one fixed statement and ignores the mask it is given.
 */
#include "iterators/IteratorFlowActors.h"

namespace {
// The caller may pass null for flags; the result is S_OK either way.
HRESULT NothingToConfigure(LONG* flags) {
    if (flags)
        *flags = 1;
    return S_OK;
}
} // namespace

HRESULT CKVBIteratorBreak::SetupDescriptor(IKVBComponent* descriptor) {
    // The flow bit must stay beside the actor bit: without it the rule would write the statement
    // with its guard on Stopped.
    return KVBSetDescriptorDefaults(descriptor, "Iterator Stopper", "IteratorStopper",
                                    KVBCategoryBreakFlow | KVBCategoryActors, 1, 0);
}

HRESULT CKVBIteratorBreak::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return GenerateScriptPieces(engine, {"break;"});
}

HRESULT CKVBIteratorBreak::Configure(IUnknown*, LONG* flags) {
    return NothingToConfigure(flags);
}

HRESULT CKVBIteratorContinue::SetupDescriptor(IKVBComponent* descriptor) {
    return KVBSetDescriptorDefaults(descriptor, "Next Iteration", "IteratorContinue",
                                    KVBCategoryContinueFlow | KVBCategoryActors, 1, 0);
}

HRESULT CKVBIteratorContinue::GenerateScript(IKVBScriptEngine* engine, LONG) {
    return GenerateScriptPieces(engine, {"continue;"});
}

HRESULT CKVBIteratorContinue::Configure(IUnknown*, LONG* flags) {
    return NothingToConfigure(flags);
}
