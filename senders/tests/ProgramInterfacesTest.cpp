// The drivers call the programs through the slots of their interfaces, so each operation must sit at
// its place after IDispatch's seven slots: position n is vtable slot 6 + n. A member function pointer
// to a virtual function holds its vtable offset plus one (the Itanium C++ ABI that g++ follows).
#include "senders/CheckvaneProgram.h"
#include "senders/LocatorPrograms.h"
#include "senders/SendwickProgram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace program_interfaces_test {

template <class Member> std::size_t Position(Member member) {
    std::uintptr_t raw = 0;
    std::memcpy(&raw, &member, sizeof raw);
    return (raw - 1) / sizeof(void*) - 6;
}

TEST(ProgramInterfaces, OperationsSitAtTheirPositions) {
    EXPECT_EQ(Position(&IFindrelLocator::put_Email), 2u);
    EXPECT_EQ(Position(&IFindrelLocator::get_Result), 3u);
    EXPECT_EQ(Position(&IFindrelLocator::get_Status), 4u);
    EXPECT_EQ(Position(&IFindrelLocator::get_Country), 5u);
    EXPECT_EQ(Position(&IFindrelLocator::get_Code), 6u);
    EXPECT_EQ(Position(&IFindrelLocator::get_Owner), 7u);
    EXPECT_EQ(Position(&IFindrelLocator::get_Address), 8u);
    EXPECT_EQ(Position(&IFindrelLocator::get_Info), 9u);
    EXPECT_EQ(Position(&IFindrelLocator::get_State), 10u);

    EXPECT_EQ(Position(&IQuorrimLocator::put_Host), 2u);
    EXPECT_EQ(Position(&IQuorrimLocator::get_Result), 3u);
    EXPECT_EQ(Position(&IQuorrimLocator::get_Status), 4u);
    EXPECT_EQ(Position(&IQuorrimLocator::get_Country), 5u);
    EXPECT_EQ(Position(&IQuorrimLocator::get_Code), 6u);
    EXPECT_EQ(Position(&IQuorrimLocator::get_IP), 7u);
    EXPECT_EQ(Position(&IQuorrimLocator::get_Info), 8u);
    EXPECT_EQ(Position(&IQuorrimLocator::get_State), 9u);

    EXPECT_EQ(Position(&ISendwickMailer::put_Kludges), 1u);
    EXPECT_EQ(Position(&ISendwickMailer::put_Email), 2u);
    EXPECT_EQ(Position(&ISendwickMailer::put_To), 3u);
    EXPECT_EQ(Position(&ISendwickMailer::put_Subject), 4u);
    EXPECT_EQ(Position(&ISendwickMailer::put_Body), 5u);
    EXPECT_EQ(Position(&ISendwickMailer::Send), 6u);
    EXPECT_EQ(Position(&ISendwickMailer::get_ErrorCode), 8u);

    EXPECT_EQ(Position(&ICheckvaneVerifier::put_Email), 1u);
    EXPECT_EQ(Position(&ICheckvaneVerifier::get_State), 3u);
    EXPECT_EQ(Position(&ICheckvaneVerifier::get_Result), 6u);
    EXPECT_EQ(Position(&ICheckvaneVerifier::get_Log), 7u);
    EXPECT_EQ(Position(&ICheckvaneVerifier::get_Comment), 8u);
}

} // namespace program_interfaces_test
