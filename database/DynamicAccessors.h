// The consumer's accessors over whatever a provider describes: every parameter of a command, every
// column of a rowset, bound in one buffer with its length and status; long ones as stream objects
// (DBTYPE_IUNKNOWN, ISequentialStream).
#pragma once

#include "framework/persistence/ISSHelper.h"
#include "platform/oledb/OleDb.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Inline text bindings are cut at this size; providers describe longer texts as long, which travel as
// streams.
inline constexpr DBLENGTH kKVBMaxInlineText = 8000;

struct KVBBoundPart {
    DBORDINAL ordinal = 0;
    DBTYPE type = DBTYPE_EMPTY;    // the bound type
    DBTYPE ownType = DBTYPE_EMPTY; // the provider's type (a long text's kind)
    DBLENGTH maxLength = 0;
    DBBYTEOFFSET value = 0, length = 0, status = 0;
};

class KVBDynamicAccessor {
public:
    KVBDynamicAccessor() = default;
    KVBDynamicAccessor(const KVBDynamicAccessor&) = delete;
    KVBDynamicAccessor& operator=(const KVBDynamicAccessor&) = delete;
    ~KVBDynamicAccessor() { Release(); }

    // The command's parameters from GetParameterInfo: DB_E_PARAMUNAVAILABLE when the provider cannot
    // describe them, else the result of describing and binding.
    HRESULT BindParameters(IUnknown* command);
    // The rowset's columns from GetColumnInfo; with asText, numbers, dates and times as text.
    HRESULT BindColumns(IUnknown* rowset, bool asText = false);

    std::size_t Count() const { return parts_.size(); }
    const KVBBoundPart* Find(DBORDINAL ordinal) const;
    const KVBBoundPart& Part(std::size_t index) const { return parts_[index]; }
    BYTE* Buffer() { return buffer_.data(); }
    HACCESSOR Handle() const { return handle_; }
    template <class T> T* At(DBBYTEOFFSET offset) { return reinterpret_cast<T*>(buffer_.data() + offset); }
    DBSTATUS& Status(const KVBBoundPart& part) { return *At<DBSTATUS>(part.status); }
    DBLENGTH& Length(const KVBBoundPart& part) { return *At<DBLENGTH>(part.length); }

    // The command's parameters as the provider describes them; when it cannot, markers long texts
    // described first (SetParameterInfo, Prepare).
    HRESULT BindMarkers(IUnknown* command, std::size_t markers);
    // Writes text into part, a stream kept in streams for a long one; nullopt, SQL NULL. Answers the
    // characters (bytes for DBTYPE_STR) of text kept when an inline part cuts it; false for a type that
    // takes no text.
    bool FillText(const KVBBoundPart& part, const std::optional<std::string>& text,
                  std::vector<std::unique_ptr<CISSHelper>>& streams, std::size_t* kept = nullptr);

    // Reads the next row into the buffer, releasing the one read before: S_OK, DB_S_ENDOFROWSET, or the
    // move's failure.
    HRESULT MoveFirst(IRowset* rowset);
    // Releases the streams a row or a run left in the buffer and the accessor.
    void Release();

private:
    HRESULT Bind(IUnknown* owner, DBACCESSORFLAGS kind);
    void ReleaseStreams();

    std::vector<KVBBoundPart> parts_;
    std::vector<BYTE> buffer_;
    ComPtr<IAccessor> accessor_;
    HACCESSOR handle_ = 0;
    HROW row_ = 0;
    ComPtr<IRowset> rowset_;
};

// Reads a stream to its end in pieces of 4096 bytes into a buffer that starts with 256 KB of room.
std::string KVBReadWholeStream(ISequentialStream* stream);
