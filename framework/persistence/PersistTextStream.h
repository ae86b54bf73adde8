// Component text: the indented, line-based text form in which components, holders, rules and
// property arrays store themselves, and the functions that write and read it.
//
// Lines are ANSI bytes ending in CR LF; on reading LF ends a line, CR is dropped wherever it stands
// and every line is trimmed of blanks first, so indentation (one blank per level) carries no
// meaning. After the indentation a line is one of
//     component NAME {CLSID}     header of a nested object stored under property NAME
//     component {CLSID}          header of an unnamed object (array members)
//     { and }                    its block, at the header's indentation
//     NAME=-12                   VT_I4 (and VT_UI4, written as signed 32 bits)
//     NAME=TRUE / NAME=FALSE     VT_BOOL
//     NAME='first line'          VT_BSTR; each further line is 'line', its quote under the first
//     'further line'             quote, and a text ending in CR LF gets one more line ''
//     NAME=''                    the empty string
// Quotes are not escaped: a reader drops only a quoted line's first and last byte.
//
// Blocks nest at most kKVBMaxComponentNesting deep: a block below that fails the whole load with
// KVB_E_NESTINGTOODEEP, without a box, whatever the levels above it do with other failures.
#pragma once

#include "framework/registration/Export.h"
#include "framework/text/TextBuffer.h"
#include "platform/atl/InterfacePart.h"
#include "platform/atl/PropertyMap.h"
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"
#include "platform/win32/WinError.h"

// Each level of a load costs the stack a few kilobytes (the readers' line buffers and the calls
// through each object's Load), and so does every later walk over what it loaded (scripts, saving,
// copies, release). 200 levels stay inside 1 MB of stack; a rule nests ten blocks with one condition
// group and three more per group inside it. Each library that compiles the framework in counts the
// blocks its own readers open, per thread.
inline constexpr int kKVBMaxComponentNesting = 200;
// The answer of a load that met a block below kKVBMaxComponentNesting: "recursion too deep".
inline constexpr HRESULT KVB_E_NESTINGTOODEEP = HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW);

struct IKVBPersistTextStream : IUnknown {
    static constexpr IID iid = MakeGuid("FEAF0CD5-D72E-4C83-B8EE-1FF9430BD2CC");
    // Writes the object's properties, each line at indent + 1 blanks.
    virtual HRESULT Save(IStream* stream, LONG indent) = 0;
    // Reads the object's properties from the stream's position through the "}" that closes its block.
    virtual HRESULT Load(IStream* stream) = 0;

protected:
    ~IKVBPersistTextStream() = default;
};

// Writes the named properties of map (read with DISPATCH_PROPERTYGET through each entry's dispatch
// interface of unknown) with IKVBPersistTextStream_SaveProperty. Stops at the first property that
// cannot be read (E_FAIL) or written (the write's result); otherwise answers the last write's
// result, S_OK for a map without named entries. object is not used.
KVB_EXPORT HRESULT IKVBPersistTextStream_Save(IStream* stream, const vlm::PropertyMapEntry* map, void* object,
                                              IUnknown* unknown, LONG indent);

// Reads one level of properties, as IKVBPersistTextStream::Load does, and stores each whose name is
// in map (any case) with IKVBPersistTextStream_PutProperty; other names are ignored. A nested block
// makes its object with IKVBPersistTextStream_GetComponent; when that fails the load ends at once
// with its result. Otherwise the result is that of the last nested object stored (S_OK when none),
// and a failed one shows the box "Failed in IKVBPersistTextStream_Load" at the end. "TRUE" and
// "FALSE" (any case) read as VT_BOOL, other unquoted values as VT_I4 (decimal, a leading minus
// allowed, up to the first other byte, modulo 2^32). A property still pending at the end of the
// stream, without "}", is not stored. object is not used.
KVB_EXPORT HRESULT IKVBPersistTextStream_Load(IStream* stream, const vlm::PropertyMapEntry* map, void* object,
                                              IUnknown* unknown);

// Writes object as a nested block: "component", the name and a blank when name is not null, the
// class id (from IPersistStream::GetClassID), then "{", the object's own Save (stream, indent) and
// "}", the three at indent blanks. E_FAIL and nothing written when object is null or lacks
// IKVBPersistTextStream or IPersistStream; otherwise the object's Save result ("}" is written
// either way).
KVB_EXPORT HRESULT IKVBPersistTextStream_SaveComponent(IStream* stream, IUnknown* object, const char* name,
                                                       LONG indent);

// Writes one property in one Write call, its lines starting with indent + 1 blanks and name (a
// terminated text; a BSTR's length prefix is not used). VT_I4, VT_UI4, VT_BOOL and VT_BSTR are
// written as lines (a string is cut at an embedded NUL; lines of any length are kept whole); a
// VT_UNKNOWN or VT_DISPATCH object as a nested block at indent + 1; a null object and every other
// type write nothing and answer S_OK. Otherwise the answer is that of the write.
HRESULT IKVBPersistTextStream_SaveProperty(IStream* stream, VARIANT* value, BSTR name, LONG indent);

// Stores value in the first entry of map named name (compared ignoring case) through its dispatch
// interface of unknown: DISPATCH_PROPERTYPUTREF first for objects, by-reference and array values,
// then DISPATCH_PROPERTYPUT. S_OK when name is null, empty or not in the map. E_FAIL after a message
// box when the interface is missing or the put fails.
HRESULT IKVBPersistTextStream_PutProperty(const char* name, VARIANT* value, const vlm::PropertyMapEntry* map,
                                          IUnknown* unknown);

// Reads a nested block whose "component" header line has just been read from stream: puts the header's
// name into *name (when not null), creates the class named by the header with CoCreateInstance and,
// when the object has IKVBPersistTextStream, lets it Load its block from stream. Then the stream
// stands after the block's "}", and *out (when not null) receives the object. A block whose class is
// missing from the header or cannot be created, or whose object cannot read text, is skipped through
// its matching "}" (*out null or the unloaded object; S_OK); so is the block of a malformed class
// id, which answers CO_E_CLASSSTRING after a message box. A failed Load answers its failure after a
// message box, the stream standing wherever the object stopped. A block that would open more than
// kKVBMaxComponentNesting levels answers KVB_E_NESTINGTOODEEP at once, and the loads above it pass
// that on without a box.
HRESULT IKVBPersistTextStream_GetComponent(IStream* stream, const char* header, CKVBTextBuffer<256>* name,
                                           IUnknown** out);

// The IKVBPersistTextStream of a class that also implements IPersistStream, whose Load and Save have
// the same parameters: a member (see platform/atl/InterfacePart.h) that calls the owner's
// SaveText (stream, indent) and LoadText (stream).
template <class Owner>
class KVBPersistTextStreamPart final : public vlm::InterfacePart<IKVBPersistTextStream> {
public:
    explicit KVBPersistTextStreamPart(Owner& owner) : InterfacePart(owner), owner_(owner) {}
    HRESULT Save(IStream* stream, LONG indent) override { return owner_.SaveText(stream, indent); }
    HRESULT Load(IStream* stream) override { return owner_.LoadText(stream); }

private:
    Owner& owner_;
};
