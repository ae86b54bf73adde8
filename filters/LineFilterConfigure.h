// KVBConfigureLineFilter: Configure of a line filter, with Page its page (LineFilterPages.h).
//
// Without a descriptor nothing happens. Otherwise the sheet (caption; OK enabled by bit 0 of *flags)
// shows the page filled from the descriptor's Flags and String and from the custom property
// "RegexpFlags" (created as long 0 when missing). After OK the three are written back and *flags
// becomes 1; otherwise *flags becomes 0 and nothing changes. S_OK either way.
#pragma once

#include "filters/LineFilterConfigDialog.h"
#include "framework/layers/ComponentInterface.h"

// Runs the sheet around page, whose regular-expression word is regexpFlags; descriptor is not null.
HRESULT KVBRunLineFilterSheet(const char* caption, IKVBComponent* descriptor, IUnknown* context, LONG* flags,
                              CKVBLineFilterPage& page, LONG& regexpFlags);

template <class Page>
HRESULT KVBConfigureLineFilter(const char* caption, IKVBComponent* descriptor, IUnknown* context,
                               LONG* flags) {
    if (!descriptor)
        return S_OK;
    Page page;
    return KVBRunLineFilterSheet(caption, descriptor, context, flags, page, page.regexpFlags);
}
