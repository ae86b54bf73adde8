// What a dispatch member answers, as its object's type information describes it: the kinds of its
// function descriptions added up, one member id at a time.
#pragma once

#include "platform/com/TypeInfo.h"

namespace vlm {

struct DescribedMember {
    bool described = false;
    bool get = false;
    bool put = false;
    bool putRef = false;
    bool method = false;
    int getParams = 0; // arguments of the property get: a parameterised property when above 0
};

// Adds what desc says of its member to kind.
void AddDescribedMember(const FUNCDESC& desc, DescribedMember& kind);

} // namespace vlm
