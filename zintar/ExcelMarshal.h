// Handing an object of the worker's apartment to another thread: marshalled into a stream on the
// worker, unmarshalled on the thread that uses it.
#pragma once

#include "platform/com/Dispatch.h"
#include "platform/com/Stream.h"

// With an object: a new stream (its memory freed on release) holding the object's table-weak marshal
// data, in *stream with one reference. With a null object, or when the stream cannot be made or
// written, *stream is left as it is.
void KVBMarshalToStream(IDispatch* object, IStream** stream);
// With a stream: the object read from its start, in *object with one reference (null when the data
// does not unmarshal). The marshal data is released, so the stream is spent; its own reference stays
// with the caller. With a null stream *object is left as it is.
void KVBUnmarshalFromStream(IStream* stream, IDispatch** object);
