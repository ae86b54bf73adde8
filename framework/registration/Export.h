// Marks a function that a deliverable exports; everything else in a deliverable is hidden.
#pragma once

#define KVB_EXPORT [[gnu::visibility("default")]]
