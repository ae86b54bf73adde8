/*
 * Reads a zip archive from memory and writes new ones, with libzip doing the work and its failures
 * thrown as ComError. A Package opens its archive in the constructor and keeps that handle until
 * it is destroyed; lookups, reads and rebuilding go through it. New archives pass through
 * ArchiveWriter: construct, add the parts, then call Finish once. Sources are handed over as
 * references to data, which libzip reads only when Finish closes the archive.
 */
#include "platform/excel/Package.h"

#include "platform/com/ComError.h"
#include "platform/excel/Limits.h"

#include <zip.h>

namespace vlm::excel {
namespace {

[[noreturn]] void Fail(const std::string& text) {
    throw ComError(E_FAIL, std::string_view(text));
}

std::string ErrorText(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text ? text : "unknown zip error";
}

// Level 5 follows a quarter of the match chains zlib's default level 6 follows: on sheet XML it writes within
// about one per cent of that size in some 60 per cent of the time (the archive library's own default is
// the best level, slower still for a few per cent of size).
constexpr zip_uint32_t kDeflateLevel = 5;

// Collects a new archive in memory.
class ArchiveWriter {
public:
    // If this throws, the destructor does not run, so the failure path frees the source itself.
    // zip_open_from_source takes over the source only when it succeeds.
    ArchiveWriter() {
        zip_error_t error;
        zip_error_init(&error);
        buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (buffer_)
            archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
        if (!archive_) {
            // The text is copied before zip_error_fini, since libzip's message may belong to the
            // error object.
            std::string text = ErrorText(&error);
            zip_error_fini(&error);
            if (buffer_)
                zip_source_free(buffer_);
            Fail("Cannot make a new workbook archive: " + text);
        }
        zip_error_fini(&error);
        // The open archive owns one reference and zip_close releases it. This second one keeps the
        // buffer alive, so that Finish can read the result back.
        zip_source_keep(buffer_);
    }
    ~ArchiveWriter() {
        if (archive_)
            zip_discard(archive_);
        // Drops the reference taken by zip_source_keep. After a successful Finish it is the last
        // thing left to release.
        zip_source_free(buffer_);
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    zip_t* Archive() { return archive_; }

    // The source's data must stay until Finish.
    void Add(const std::string& name, zip_source_t* source, bool deflate) {
        // Callers create the source inside the argument list, so a failed creation arrives here as
        // null, with its reason stored in the archive.
        if (!source)
            Fail("Cannot copy the part " + name + ": " + zip_strerror(archive_));
        const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // zip_file_add owns the source only on success. A name that is already in the archive also
        // fails here, because overwriting is not asked for.
        if (index < 0) {
            zip_source_free(source);
            Fail("Cannot add the part " + name + ": " + zip_strerror(archive_));
        }
        if (deflate)
            zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     kDeflateLevel);
    }

    std::string Finish() {
        if (zip_close(archive_) != 0)
            Fail(std::string("Cannot write the workbook archive: ") + zip_strerror(archive_));
        // A successful zip_close has freed the handle, so the destructor must not discard it.
        // After a failed close the handle is still valid and the destructor releases it.
        archive_ = nullptr;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_stat(buffer_, &stat) != 0 || zip_source_open(buffer_) != 0)
            Fail("Cannot read the new workbook archive back.");
        std::string bytes(static_cast<std::size_t>(stat.size), '\0');
        const zip_int64_t read = zip_source_read(buffer_, bytes.data(), stat.size);
        zip_source_close(buffer_);
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
            Fail("Cannot read the new workbook archive back.");
        return bytes;
    }

private:
    zip_source_t* buffer_ = nullptr;
    zip_t* archive_ = nullptr;
};

} // namespace

// The source made below points into bytes_ without copying or owning it (the 0 argument), so the
// string must stay unchanged until the destructor has discarded the archive.
Package::Package(std::string bytes) : bytes_(std::make_unique<std::string>(std::move(bytes))) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes_->data(), bytes_->size(), 0, &error);
    if (source) {
        // ZIP_CHECKCONS makes the opening fail when the archive's directory and its entries' own
        // headers disagree.
        archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!archive_)
            zip_source_free(source);
    }
    if (!archive_) {
        std::string text = ErrorText(&error);
        zip_error_fini(&error);
        Fail("The file is not a workbook (" + text + ").");
    }
    zip_error_fini(&error);
    if (static_cast<uint64_t>(zip_get_num_entries(archive_, 0)) > kMaxZipEntries) {
        // Throwing from the constructor skips the destructor, so the open archive is released by
        // hand.
        zip_discard(archive_);
        archive_ = nullptr;
        Fail("The workbook archive holds too many entries.");
    }
}

Package::~Package() {
    if (archive_)
        zip_discard(archive_);
}

// Returns the archive's own spelling. Rebuild matches its keys with regard to case, so a
// replacement has to be filed under this name.
std::string Package::Find(const std::string& name) const {
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return {};
    const char* stored = zip_get_name(archive_, static_cast<zip_uint64_t>(index), 0);
    return stored ? stored : "";
}

std::string Package::Read(const std::string& name, uint64_t limit) const {
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        Fail("The workbook has no part " + name + ".");
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        Fail("The workbook part " + name + " is damaged.");
    // Checked before the buffer is allocated, so the memory used stays within limit plus one byte.
    if (stat.size > limit)
        Fail("The workbook part " + name + " is too large.");
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file)
        Fail("The workbook part " + name + " cannot be read: " + zip_strerror(archive_) + ".");
    // The stored size may lie: one byte more than it says shows a part that inflates further.
    std::string bytes(static_cast<std::size_t>(stat.size) + 1, '\0');
    std::size_t filled = 0;
    zip_int64_t got = 0;
    // zip_fread may give less than asked for. The loop ends on a full buffer, on 0 at the end of
    // the data or on a negative error. With a stated size of 100 the buffer takes 101 bytes, and
    // both 99 and 101 filled bytes count as damage.
    while (filled < bytes.size() && (got = zip_fread(file, bytes.data() + filled, bytes.size() - filled)) > 0)
        filled += static_cast<std::size_t>(got);
    // Taken before zip_fclose, which frees the file that holds the message.
    const std::string problem = got < 0 ? zip_file_strerror(file) : "";
    zip_fclose(file);
    if (got < 0 || filled != stat.size)
        Fail("The workbook part " + name + " is damaged" + (problem.empty() ? "" : " (" + problem + ")") +
             ".");
    bytes.resize(filled);
    return bytes;
}

std::string Package::Rebuild(const std::map<std::string, std::string>& replaced) const {
    ArchiveWriter writer;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* stored = zip_get_name(archive_, index, 0);
        if (!stored)
            Fail("The workbook archive is damaged.");
        const std::string name = stored;
        // A name ending in a slash is a folder entry without data, so it is added as a folder
        // instead of being copied.
        if (!name.empty() && name.back() == '/') {
            if (zip_dir_add(writer.Archive(), name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                Fail("Cannot add the folder " + name + ".");
            continue;
        }
        // A key that equals no stored name changes nothing: this loop adds no entries of its own.
        // The replacement bytes are used in place and stay valid because the map outlives Finish.
        auto found = replaced.find(name);
        if (found != replaced.end())
            writer.Add(name,
                       zip_source_buffer(writer.Archive(), found->second.data(), found->second.size(), 0),
                       true);
        else
            writer.Add(name, zip_source_zip(writer.Archive(), archive_, index, 0, 0, -1), false);
    }
    return writer.Finish();
}

std::string BuildPackage(const std::vector<std::pair<std::string, std::string>>& parts) {
    ArchiveWriter writer;
    for (const auto& [name, bytes] : parts)
        writer.Add(name, zip_source_buffer(writer.Archive(), bytes.data(), bytes.size(), 0), true);
    return writer.Finish();
}

} // namespace vlm::excel
