// Moving an interface pointer between threads through a stream, as object code hands one apartment's
// object to another. Apartments are not modelled, so the stream carries no proxy: it carries a token
// of a process-wide table that holds the object itself, and unmarshalling answers that object.
//
// The table keeps a reference to each marshalled object until its marshal data is released: for
// MSHLFLAGS_NORMAL by the one CoUnmarshalInterface (or CoReleaseMarshalData), for the table kinds only
// by CoReleaseMarshalData. Table-weak data therefore keeps its object alive too: a stream read after
// the object's owner let it go still answers a live object, never a freed one.
#pragma once

#include "platform/com/Stream.h"

inline constexpr DWORD MSHCTX_LOCAL = 0;
inline constexpr DWORD MSHCTX_NOSHAREDMEM = 1;
inline constexpr DWORD MSHCTX_DIFFERENTMACHINE = 2;
inline constexpr DWORD MSHCTX_INPROC = 3;

inline constexpr DWORD MSHLFLAGS_NORMAL = 0;
inline constexpr DWORD MSHLFLAGS_TABLESTRONG = 1;
inline constexpr DWORD MSHLFLAGS_TABLEWEAK = 2;
inline constexpr DWORD MSHLFLAGS_NOPING = 4;

// Writes the marshal data of unknown's riid interface at the stream's position (which moves past it).
// E_INVALIDARG without stream or object; E_NOINTERFACE when the object lacks riid; the stream's write
// failure otherwise, with nothing kept.
HRESULT CoMarshalInterface(IStream* stream, REFIID riid, IUnknown* unknown, DWORD destContext,
                           void* destContextData, DWORD flags);
// Reads marshal data at the stream's position and answers its object's riid interface with a
// reference. E_INVALIDARG without stream or ppv; STG_E_READFAULT for data that is not marshal data;
// CO_E_OBJNOTCONNECTED for data already released (or normal data already unmarshalled); E_NOINTERFACE
// when the object lacks riid.
HRESULT CoUnmarshalInterface(IStream* stream, REFIID riid, void** ppv);
// Reads marshal data at the stream's position and drops the table's reference. The same failures as
// CoUnmarshalInterface.
HRESULT CoReleaseMarshalData(IStream* stream);
