#include "connectors/BrokerSendArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One array serves sends of every size in turn: each lease holds exactly its text and the NUL after
// it, over the string's own bytes, whatever came before; once the lease goes the array lets go of them.
TEST(BrokerSendArrayTest, EachSendHoldsItsTextAndANulWhateverCameBefore) {
    const std::size_t large = 1048576 + 5;
    const std::vector<std::size_t> sizes = {0, 6, 70000, 3, 70001, large, 12, large + 1, 0};
    CKVBBrokerSendArray array;
    char fill = 'a';
    for (const std::size_t size : sizes) {
        const std::string text(size, fill++);
        SAFEARRAY* held = nullptr;
        {
            const CKVBBrokerSendArray::Lease lease = array.Lend(text, "out of memory");
            const VARIANT& data = lease.Data();
            ASSERT_EQ(data.vt, VT_ARRAY | VT_UI1) << size;
            held = data.parray;
            EXPECT_EQ(SafeArrayGetDim(held), 1u) << size;
            EXPECT_EQ(SafeArrayGetElemsize(held), 1u) << size;
            LONG lower = -1, upper = -1;
            SafeArrayGetLBound(held, 1, &lower);
            SafeArrayGetUBound(held, 1, &upper);
            EXPECT_EQ(lower, 0) << size;
            EXPECT_EQ(upper, static_cast<LONG>(size)) << size;
            void* bytes = nullptr;
            ASSERT_EQ(SafeArrayAccessData(held, &bytes), S_OK);
            EXPECT_EQ(bytes, text.data()) << size;
            EXPECT_EQ(std::string(static_cast<const char*>(bytes), size + 1), text + '\0') << size;
            SafeArrayUnaccessData(held);
        }
        void* after = nullptr;
        ASSERT_EQ(SafeArrayAccessData(held, &after), S_OK);
        EXPECT_NE(after, text.data()) << size;
        SafeArrayUnaccessData(held);
    }
}
