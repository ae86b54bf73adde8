// The header block text format: a block of header lines cut out of a byte window and split into
// pairs, and a pair list written back as header lines.
#pragma once

#include "vortane/MessageParameters.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the header block at the start of window into headers (add-by-name: a repeated field joins
// the existing pair) and returns the offset in window at which the body starts, or nothing when the
// window ends inside the block (an empty window too). The byte window.data()[window.size()] must be
// readable: a CR at the window's end is no lone CR when that byte is the LF behind it.
//
// A line break is a LF, or a lone CR: one not followed by LF, unless it stands in a run of CRs that
// a LF ends (such CRs stay in the value as before a CR LF). A logical line runs to a line break that
// is not followed by a blank (space or TAB); a line break as the line's first byte (the LF or CR
// empty line) and a LF directly after it (the CR LF empty line) always end it, even when the body
// opens with a blank or the break is the window's last byte; any other line break that is the
// window's last byte ends no line. A line without a colon ends the block: the usual empty line (CR
// LF, LF or CR) is consumed and the body starts behind it; any other such line is dropped. A blank
// before the line's first colon ends the block too, and that whole line starts the body (a
// mailbox-file "From " separator inside a block; one that opens an entity is its envelope line, read
// apart by vlm::EnvelopeLineLength). Otherwise the line is one field: the name is the bytes before
// the first colon, unchanged; the value the bytes after it without one blank directly behind the
// colon and without the line's CR LF (or LF, or CR). Continuation lines stay in the value with
// their line break and leading blanks. The last line of a window that ends inside the block is read
// too, without a final CR LF, LF or CR.
//
// With a backing that keeps window's bytes in place, the values are windows on them; else copies.
std::optional<std::size_t> KVBParseHeaderBlock(std::string_view window, CKVBMessageParameters& headers,
                                               const vlm::HeaderBacking& backing = {});

namespace vlm {
// The length of the envelope line that opens window, its line break included: a first line that
// starts with "From " (the separator line of a Unix mailbox file, kept when a message is saved from
// one), up to a line break as the header block reads them. 0 when the window opens otherwise. Such a
// line is no field and does not end the block: the header block starts behind it. A window without a
// line break is all envelope line. The byte behind the window must be readable.
std::size_t EnvelopeLineLength(std::string_view window);

// Every pair as header lines, each ended by CR LF, without the empty line that ends a block:
// an empty value gives "name:" with no blank; a value holding LF LF is several occurrences of the
// field, split at each CR LF LF (a lone LF LF splits too and keeps the byte before it), each
// written as "name: occurrence", where a last occurrence that is empty is not written; any other
// value gives "name: value". Values are written as stored: folded values keep their CR LF and
// blanks, and nothing is encoded or folded here.
std::string AssembleHeaderBlock(const std::vector<CKVBMessageParameters::Pair>& pairs);
} // namespace vlm
