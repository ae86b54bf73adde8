/*
 * Builds folder files in memory with DbxImage and reads them back through the header, info block,
 * index tree and folder record classes. ReadLocalFolders chains them: the header gives count and
 * root, the tree gives record positions, and the records give the fields. Some tests go through a
 * real file in a temporary directory, others through a string stream. Damaged input has to end in
 * a DbxException or a plain result, which the last test tries byte by byte.
 */
#include "framework/dbx/DbxException.h"
#include "framework/dbx/DbxFolderInfo.h"
#include "framework/dbx/DbxHeader.h"
#include "framework/dbx/DbxIndexTree.h"
#include "framework/dbx/DbxInfoBlock.h"
#include "framework/tests/DbxErrorText.h"
#include "framework/tests/DbxWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace dbx_file_test {

namespace {
// The filler is non-zero, so a name is terminated only if the caller puts a '\0' into atName. The
// block keeps its length as long as the name fits between the offset and the end; a longer one
// would make it grow.
std::string FolderInfoBlock(std::size_t length, const std::string& atName) {
    std::string block(length, '\x11');
    block.replace(DbxInfoBlock::kFolderNameOffset, atName.size(), atName);
    return block;
}

// Owns a fresh directory and deletes it with its contents. Streams on its files are declared after
// it in the tests, so they are closed before the directory is removed.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlm-dbx-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of a local
        // string and not a literal.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path file = path_ / name;
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before the caller opens the returned path.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    std::filesystem::path path_;
};

TEST(DbxFileTest, HeaderIsReadWhole) {
    DbxImage image(DbxHeader::kMessageFileKind);
    image.PutLong(DbxHeader::kFolderCountOffset, 7);
    image.PutLong(DbxHeader::kFolderRootOffset, 0x2600);
    // Fills the last four bytes of the header, so a reader that stops early is noticed. Stored low
    // byte first, the value puts 0xA1 into the very last byte.
    image.PutLong(DbxHeader::kSize - 4, 0xA1B2C3D4);
    auto in = image.Stream();
    DbxHeader header(in);
    EXPECT_EQ(header.GetLong(DbxHeader::kFileKindOffset), DbxHeader::kMessageFileKind);
    EXPECT_EQ(header.GetLong(DbxHeader::kFolderCountOffset), 7u);
    EXPECT_EQ(header.GetLong(DbxHeader::kFolderRootOffset), 0x2600u);
    EXPECT_EQ(header.GetLong(DbxHeader::kSize - 4), 0xA1B2C3D4);
    // One byte of this number would lie behind the header; GetLong answers 0 for that instead of
    // throwing.
    EXPECT_EQ(header.GetLong(DbxHeader::kSize - 3), 0u) << "not wholly inside the header";
    EXPECT_EQ(header.GetData()[DbxHeader::kSize - 1], 0xA1);

    for (std::size_t size : {std::size_t(0), std::size_t(4), std::size_t(DbxHeader::kSize - 1)}) {
        // The first pass empties the image and the later ones grow it again with zero bytes, so
        // the cases differ in length alone. One byte less than the full header must still be
        // refused.
        image.Bytes().resize(size);
        auto shortIn = image.Stream();
        EXPECT_EQ(DbxErrorText([&] { DbxHeader cut(shortIn); }), "Error reading file") << size << " bytes";
    }
}

TEST(DbxFileTest, InfoBlockNamesTheFolder) {
    struct Case {
        const char* name;
        std::string block;
        std::optional<std::string> folderName;
    };
    const std::size_t full = DbxInfoBlock::kFolderInfoLength;
    // Reaches from the name offset exactly to the end of the block and leaves no room for a
    // terminator. Dropping one character makes room for a '\0' in the last byte, which is the
    // longest name accepted.
    const std::string allX(full - DbxInfoBlock::kFolderNameOffset, 'x');
    const Case cases[] = {
        {"folder name", FolderInfoBlock(full, std::string("Inbox\0", 6)), "Inbox"},
        {"empty name", FolderInfoBlock(full, std::string(1, '\0')), ""},
        {"name ending in the last byte", FolderInfoBlock(full, allX.substr(1) + '\0'), allX.substr(1)},
        {"block of 1559 bytes", FolderInfoBlock(full - 1, std::string("Inbox\0", 6)), std::nullopt},
        {"block of 1561 bytes", FolderInfoBlock(full + 1, std::string("Inbox\0", 6)), std::nullopt},
        {"name without terminator", FolderInfoBlock(full, allX), std::nullopt},
    };
    for (const Case& c : cases) {
        DbxImage image(DbxHeader::kMessageFileKind);
        DWORD position = image.AppendInfoBlock(c.block);
        auto in = image.Stream();
        DbxInfoBlock block(in, position, DWORD(c.block.size()));
        ASSERT_NE(block.GetData(), nullptr) << c.name;
        // The bytes must be there in full even where no name can be given, as with blocks of 1559
        // or 1561 bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.GetData()), block.GetLength()), c.block)
            << c.name;
        const char* name = block.GetFolderName();
        // A null name maps to nullopt, which keeps "no name" apart from an empty name.
        EXPECT_EQ(name ? std::optional<std::string>(name) : std::nullopt, c.folderName) << c.name;
    }
}

TEST(DbxFileTest, InfoBlockOfNothingOrOutsideTheFile) {
    DbxImage image(DbxHeader::kMessageFileKind);
    image.AppendInfoBlock(std::string(100, 'b'));
    auto in = image.Stream();
    // Length 0 is no error: the block simply has no data and no name.
    DbxInfoBlock empty(in, DbxHeader::kSize, 0);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetFolderName(), nullptr);

    struct Case {
        DWORD position;
        DWORD length;
    };
    const DWORD size = DWORD(image.Bytes().size());
    // The first two cases miss the end of the file by one byte. The last two overflow if position
    // and length are added in 32 bits: 0xFFFFFFFF + 2 becomes 1, which would look like a position
    // inside the file.
    for (Case c :
         {Case{size - 10, 11}, Case{size, 1}, Case{DbxHeader::kSize, 0xFFFFFFFF}, Case{0xFFFFFFFF, 2}})
        EXPECT_EQ(DbxErrorText([&] { DbxInfoBlock block(in, c.position, c.length); }), "Error reading file")
            << c.position << "+" << c.length;
}

// One folder as written to the image. localValue decides whether ReadLocalFolders keeps the row.
struct FolderRow {
    DWORD index;
    DWORD parent;
    std::string name;
    std::string file;
    DWORD localValue;
};

// One folder as read back. It is filled by position, and the first four members share a type, so a
// change of their order must be repeated in ReadLocalFolders and in the expected rows. The
// defaulted comparison lets EXPECT_EQ compare whole lists.
struct LocalFolder {
    DWORD index;
    DWORD parent;
    DWORD subfolderIndex;
    DWORD flags;
    std::string name;
    std::string file;
    bool operator==(const LocalFolder&) const = default;
};

// An absent field becomes empty text, since a std::string must not be built from null. Present
// text is read up to its first NUL.
std::string TextOf(const DbxIndexedInfo& record, unsigned index) {
    const char* text = record.GetValue(index, nullptr);
    return text ? text : "";
}

// The folder list as the account pages read it: header, tree, then a folder record per value.
std::vector<LocalFolder> ReadLocalFolders(std::istream& in) {
    DbxHeader header(in);
    DWORD count = header.GetLong(DbxHeader::kFolderCountOffset);
    DWORD root = header.GetLong(DbxHeader::kFolderRootOffset);
    std::vector<LocalFolder> folders;
    // Either zero means an empty list, and returning here keeps the tree from being read at a
    // position that names no node.
    if (!count || !root)
        return folders;
    DbxIndexTree tree(in, root, count);
    for (DWORD i = 0; i < tree.GetCount(); ++i) {
        // Tree values are file positions of folder records. An exception from any record leaves
        // the function, so a damaged list yields no partial result.
        DbxFolderInfo folder(in, tree.GetValue(i));
        if (folder.GetValueAsLong(DbxFolderInfo::kLocalFolderValue) != DbxFolderInfo::kLocalFolder)
            continue;
        folders.push_back({folder.GetValueAsLong(DbxFolderInfo::kFolderIndex),
                           folder.GetValueAsLong(DbxFolderInfo::kParentIndex),
                           folder.GetValueAsLong(DbxFolderInfo::kSubfolderIndex),
                           folder.GetValueAsLong(DbxFolderInfo::kFlags),
                           TextOf(folder, DbxFolderInfo::kFolderName),
                           TextOf(folder, DbxFolderInfo::kFileName)});
    }
    return folders;
}

TEST(DbxFileTest, FolderListFromAFoldersFile) {
    const FolderRow rows[] = {
        {1, 0, "Local Folders", "", 3},
        {2, 1, "Inbox", "Inbox.dbx", 3},
        {3, 1, "Sent Items", "Sent Items.dbx", 3},
        {4, 0, "news.example.org", "", 1},
        {5, 4, "comp.lang.c++", "comp.lang.c++.dbx", 1},
        {6, 2, "Lists", "Lists.dbx", 3},
    };
    DbxImage image(0xFE12ADCF);
    std::vector<DWORD> positions;
    for (const FolderRow& row : rows) {
        // Numbers are derived from the row index with a different base per field, so mixed-up
        // fields show: row 3 has flags 0x23 and subfolder index 0x103. The terminators are part of
        // the stored text.
        positions.push_back(image.AppendRecord({
            DbxTestField::Direct(DbxFolderInfo::kFolderIndex, row.index),
            DbxTestField::Direct(DbxFolderInfo::kParentIndex, row.parent),
            DbxTestField::Indirect(DbxFolderInfo::kFolderName, row.name + '\0'),
            DbxTestField::Indirect(DbxFolderInfo::kFileName, row.file + '\0'),
            DbxTestField::Direct(DbxFolderInfo::kFlags, 0x20 + row.index),
            DbxTestField::Direct(DbxFolderInfo::kSubfolderIndex, 0x100 + row.index),
            DbxTestField::Direct(DbxFolderInfo::kLocalFolderValue, row.localValue),
        }));
    }
    // With two values per node, six positions cannot fit into one node, so the reader has to
    // follow children.
    DWORD root = image.AppendTree(positions, 2);
    image.PutLong(DbxHeader::kFolderCountOffset, DWORD(positions.size()));
    image.PutLong(DbxHeader::kFolderRootOffset, root);

    TempFolder folder;
    std::ifstream in(folder.Write("Folders.dbx", image.Bytes()), std::ios::binary);
    // Rows 4 and 5 carry the local folder value 1 and are dropped; the others keep their order.
    const std::vector<LocalFolder> expected = {
        {1, 0, 0x101, 0x21, "Local Folders", ""},
        {2, 1, 0x102, 0x22, "Inbox", "Inbox.dbx"},
        {3, 1, 0x103, 0x23, "Sent Items", "Sent Items.dbx"},
        {6, 2, 0x106, 0x26, "Lists", "Lists.dbx"},
    };
    EXPECT_EQ(ReadLocalFolders(in), expected);

    // A list without folders: count or root 0 means nothing to read.
    DbxImage none(0xFE12ADCF);
    // The root is set but the count is not, so this passes only if a zero count alone stops the
    // reading.
    none.PutLong(DbxHeader::kFolderRootOffset, root);
    auto noneIn = none.Stream();
    EXPECT_TRUE(ReadLocalFolders(noneIn).empty());
}

TEST(DbxFileTest, ChosenFolderFileIsCheckedAndNamed) {
    struct Case {
        const char* name;
        DWORD kind;
        std::optional<std::string> folderName;
        bool truncated;
    };
    const Case cases[] = {
        {"message folder", DbxHeader::kMessageFileKind, "Inbox", false},
        {"message folder without name", DbxHeader::kMessageFileKind, std::nullopt, false},
        {"folder list", 0xFE12ADCF, "Inbox", false},
        {"cut inside the header", DbxHeader::kMessageFileKind, "Inbox", true},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        DbxImage image(c.kind);
        // The nameless case uses 300 bytes, which is not the length of a folder info block, so
        // GetFolderName gives null.
        image.AppendInfoBlock(c.folderName
                                  ? FolderInfoBlock(DbxInfoBlock::kFolderInfoLength, *c.folderName + '\0')
                                  : std::string(300, '\0'));
        if (c.truncated)
            image.Bytes().resize(DbxHeader::kSize / 2);
        std::ifstream in(folder.Write("Chosen.dbx", image.Bytes()), std::ios::binary);

        std::string outcome;
        try {
            DbxHeader header(in);
            // The kind is checked before the info block is touched: the folder list case carries a
            // valid name and must still be turned down.
            if (header.GetLong(DbxHeader::kFileKindOffset) != DbxHeader::kMessageFileKind) {
                outcome = "not a message folder";
            } else {
                DbxInfoBlock info(in, DbxHeader::kSize, header.GetLong(DbxHeader::kInfoLengthOffset));
                outcome = info.GetFolderName() ? info.GetFolderName() : "<no name>";
            }
        } catch (const DbxException& e) {
            outcome = e.what();
        }
        // The conditions follow the order in which reading stops: a cut header before a wrong
        // kind, a wrong kind before a missing name.
        const char* expected = c.truncated                             ? "Error reading file"
                               : c.kind != DbxHeader::kMessageFileKind ? "not a message folder"
                               : c.folderName                          ? "Inbox"
                                                                       : "<no name>";
        EXPECT_EQ(outcome, expected) << c.name;
    }
}

TEST(DbxFileTest, EveryDamagedByteEndsInAResultOrADbxException) {
    DbxImage image(0xFE12ADCF);
    std::vector<DWORD> positions;
    for (DWORD i = 1; i <= 6; ++i)
        positions.push_back(image.AppendRecord({
            DbxTestField::Direct(DbxFolderInfo::kFolderIndex, i),
            DbxTestField::Indirect(DbxFolderInfo::kFolderName, std::string("folder\0", 7)),
            DbxTestField::Indirect(DbxFolderInfo::kFileName, std::string("folder.dbx\0", 11)),
            DbxTestField::Direct(DbxFolderInfo::kLocalFolderValue, 3),
        }));
    DWORD root = image.AppendTree(positions, 2);
    image.PutLong(DbxHeader::kFolderCountOffset, DWORD(positions.size()));
    image.PutLong(DbxHeader::kFolderRootOffset, root);
    std::istringstream intact(image.Bytes());
    // The undamaged image must give all six folders first; otherwise the loop below could pass
    // without reading any record.
    ASSERT_EQ(ReadLocalFolders(intact).size(), 6u);

    const std::string original = image.Bytes();
    for (std::size_t at = DbxHeader::kSize; at < original.size(); ++at) {
        // Zero, a small number, the largest signed byte, the sign bit alone and all bits set bend
        // counts, offsets and positions in different directions.
        for (char damage : {'\0', '\x01', '\x7F', '\x80', '\xFF'}) {
            if (original[at] == damage)
                continue;
            std::string damaged = original;
            damaged[at] = damage;
            std::istringstream in(damaged);
            try {
                // Damage may go unnoticed and still give a list, but no name can be longer than
                // the file it came from. DbxException is the one accepted failure; another
                // exception type fails the test.
                for (const LocalFolder& folder : ReadLocalFolders(in))
                    ASSERT_LE(folder.name.size(), damaged.size());
            } catch (const DbxException&) {
            }
        }
    }
}
} // namespace

} // namespace dbx_file_test
