/*
 * Runs vlm::GenerateRuleScript against a recording engine and compares the exact pieces of script
 * it writes for given holders, a mask and a title. Tests build components with Make, Group and
 * Item, place them in holders and hand these to Generate; Body then strips the fixed prologue and
 * epilogue, so a test lists just what its components add. Since a block opened in one piece is
 * often closed in a later one, Balanced checks the braces over the whole text. Pieces are compared
 * one by one, so text that is split differently fails even when the joined script would be the
 * same.
 */
#include "engine/RuleScript.h"

#include "engine/tests/ScriptTestObjects.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Result starts at 0 and the epilogue turns it to 1 when ExecuteRule returns a false Retval. The
// function's brace stays open here, so prologue and epilogue balance only as a pair.
const std::string kPrologue = "message.Result = 0;\nvar Stopped = false;\nvar Retval = "
                              "true;\nmessage.Parse();\nfunction ExecuteRule()\n{";
const std::string kEpilogue = "return Retval;\n}\nif(!ExecuteRule()) message.Result = 1;";
// Opens the block around one component. After a component leaves Retval false, or Stopped is set,
// the blocks that open with this guard are skipped.
const std::string kGuard = "if(!Stopped && Retval)\n{";

using Pieces = std::vector<std::string>;

class ScriptGeneration : public HolderFixture {
protected:
    // The script name is what the generated code calls the object by: "F1" gives F1.Check(...).
    // The cast picks one interface base before asking for IUnknown, because a class with several
    // interface bases has no single conversion to it.
    template <class T> static ComPtr<IUnknown> Make(const char16_t* name, LONG flags = 0, LONG safe = 0) {
        ComPtr<T> object;
        EXPECT_EQ(vlm::CreateObject(object), S_OK);
        IKVBComponent* descriptor = object->Descriptor();
        descriptor->put_ScriptName(vlm::Bstr(name).Get());
        descriptor->put_Flags(flags);
        descriptor->put_Safe(safe);
        ComPtr<IUnknown> unknown;
        QueryInterfaceTo(static_cast<IKVBUserInterface*>(object.Get()), unknown);
        return unknown;
    }
    // A plain component without any script fragment. Its name never shows up in the expected
    // pieces; it only gathers the condition items below it.
    static ComPtr<IUnknown> Group(const char16_t* name) {
        ComPtr<IKVBCondition> group = NewComponent(name);
        ComPtr<IUnknown> unknown;
        QueryInterfaceTo(group.Get(), unknown);
        return unknown;
    }
    // Ties a condition to the components that depend on it. The result is an IUnknown like that of
    // Make, so an item can go into a holder or into another item, which is how groups are nested.
    static ComPtr<IUnknown> Item(IUnknown* condition, std::initializer_list<IUnknown*> components) {
        ComPtr<IKVBConditionItem> item = NewItem(condition, components);
        ComPtr<IUnknown> unknown;
        QueryInterfaceTo(item.Get(), unknown);
        return unknown;
    }
    // Returns void because the fatal ASSERT macros need it. A failed query ends this helper only,
    // not the test that called it.
    static void SetInternalFlags(IUnknown* component, LONG flags) {
        ComPtr<IKVBComponent> descriptor;
        ASSERT_EQ(QueryInterfaceTo(component, descriptor), S_OK);
        descriptor->put_InternalFlags(flags);
    }

    // Takes the holders by value so that they outlive the raw pointers put in the list, even when
    // a test passes temporaries. The title reaches the script only when the mask has 0x1000000.
    // The returned engine keeps the record of the calls made on it.
    static ComPtr<ScriptTestEngine> Generate(std::vector<ComPtr<IKVBComponentHolder>> holders, LONG mask,
                                             std::u16string_view title = u"Orders") {
        ComPtr<ScriptTestEngine> engine;
        vlm::CreateObject(engine);
        std::vector<IKVBComponentHolder*> list;
        for (const auto& holder : holders)
            list.push_back(holder.Get());
        // Non-fatal, because this function returns a value, so the engine comes back even after a
        // failure and the test goes on to compare its pieces.
        EXPECT_EQ(vlm::GenerateRuleScript(engine.Get(), list, mask, title), S_OK);
        return engine;
    }
    // The pieces between the prologue and the epilogue (which must be there).
    static Pieces Body(const ScriptTestEngine& engine) {
        Pieces pieces = engine.Pieces();
        EXPECT_GE(pieces.size(), 2u);
        // With fewer than two pieces, front and back could read an empty vector and the range
        // below would run backwards. A script of just prologue and epilogue gives an empty result.
        if (pieces.size() < 2)
            return pieces;
        EXPECT_EQ(pieces.front(), kPrologue);
        EXPECT_EQ(pieces.back(), kEpilogue);
        return Pieces(pieces.begin() + 1, pieces.end() - 1);
    }
};

// Braces outside string literals never close more than is open, and all are closed at the end.
::testing::AssertionResult Balanced(const std::string& script) {
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (quoted) {
            // An escaped character is skipped whole, so the \" in a title such as "Say \"hi\""
            // does not end the literal, and braces after it still count as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth < 0) {
            // The decrement sits in the condition, so a closing brace lowers the depth even when
            // this branch is not taken. "}{" fails here at index 0, although its braces would add
            // up to zero.
            return ::testing::AssertionFailure() << "closes more than it opens at " << i << ":\n" << script;
        }
    }
    // A literal left open fails as well, since it would have hidden all later braces. In that case
    // the depth printed may be 0.
    if (depth != 0 || quoted)
        return ::testing::AssertionFailure() << depth << " left open:\n" << script;
    return ::testing::AssertionSuccess();
}

// Compares the raw calls rather than Body, so the order of code and item registration counts too:
// F1 is registered after its own fragment but before EndComponent. EndRule stands outside the
// guard, so it runs even when the filter was skipped.
TEST_F(ScriptGeneration, FilterWithDebugCallsPutsEveryPieceAndRegistersTheFilter) {
    ComPtr<IUnknown> f1 = Make<CScriptTestFilter>(u"F1");
    ComPtr<ScriptTestEngine> engine = Generate({NewHolder(u"Filters", 0x11, {f1.Get()})}, 0x1000001);
    EXPECT_EQ(engine->calls, (Pieces{
                                 "Code|" + kPrologue,
                                 "Code|debug.StartRule(\"Orders\", 0);",
                                 "Code|" + kGuard,
                                 "Code|debug.StartComponent(F1);",
                                 "Code|Retval = F1.Check(null, message);",
                                 "Item|F1|6",
                                 "Code|debug.EndComponent(F1, Retval);",
                                 "Code|}",
                                 "Code|debug.EndRule(\"Orders\", 0, Retval);",
                                 "Code|" + kEpilogue,
                             }));
}

// Mask 0x4 shares no bit with 0x11 or 0x20, so the third holder is the one used. Inside the if,
// Retval is set back to true so that P1 passes its own guard. The final "}\n}" closes the if and
// then the guard of C1, and P2 starts again with a fresh guard.
TEST_F(ScriptGeneration, ConditionItemOpensItsBlockOverItsHolder) {
    ComPtr<IUnknown> c1 = Make<CScriptTestCondition>(u"C1");
    ComPtr<IUnknown> p1 = Make<CScriptTestProcessor>(u"P1");
    ComPtr<IUnknown> p2 = Make<CScriptTestProcessor>(u"P2");
    ComPtr<IUnknown> item = Item(c1.Get(), {p1.Get()});
    ComPtr<ScriptTestEngine> engine =
        Generate({NewHolder(u"Filters", 0x11, {}), NewHolder(u"Debug", 0x20, {}),
                  NewHolder(u"Processing", 0xE00075E, {item.Get(), p2.Get()})},
                 0x4);
    EXPECT_EQ(Body(*engine),
              (Pieces{kGuard, "var C1_Retval = C1.Check(message);", "if(C1_Retval)\n{\nRetval = true;",
                      kGuard, "Retval = P1.Execute();", "}", "}\n}", kGuard, "Retval = P2.Execute();", "}"}));
    EXPECT_TRUE(Balanced(engine->Script()));
}

// G_Retval decides whether the next member still runs, and the closing line turns it into the
// group's result. Logic 0 is "all true", 1 is "none true", 2 is "at least one true" and 3 is "not
// all true". Under 2, a true F1 makes G_Retval false, so F2 is skipped and Retval becomes !false,
// which is true.
TEST_F(ScriptGeneration, FilterGroupCombinesItsMembersByItsLogic) {
    struct Case {
        LONG logic;
        std::string member;
        std::string closing;
    };
    // The value 7 is written like 0. Its low two bits alone would be 3, which closes with
    // !G_Retval, so the row shows that the value is not cut down to two bits.
    for (const Case& c : {Case{0, "G_Retval = Retval;\n}", "Retval = G_Retval;\n}"},
                          Case{1, "G_Retval = !Retval;\n}", "Retval = G_Retval;\n}"},
                          Case{2, "G_Retval = !Retval;\n}", "Retval = !G_Retval;\n}"},
                          Case{3, "G_Retval = Retval;\n}", "Retval = !G_Retval;\n}"},
                          Case{7, "G_Retval = Retval;\n}", "Retval = G_Retval;\n}"}}) {
        SCOPED_TRACE(c.logic);
        ComPtr<IUnknown> group = Make<CScriptTestFilterGroup>(u"G", c.logic);
        ComPtr<IUnknown> f1 = Make<CScriptTestFilter>(u"F1");
        ComPtr<IUnknown> f2 = Make<CScriptTestFilter>(u"F2");
        ComPtr<IUnknown> item = Item(group.Get(), {f1.Get(), f2.Get()});
        ComPtr<ScriptTestEngine> engine = Generate({NewHolder(u"Filters", 0x11, {item.Get()})}, 0x1);
        // Members are guarded by G_Retval instead of Retval, because Retval holds the last
        // member's raw answer, and under logic 1 and 2 a false answer must let the next member
        // run.
        EXPECT_EQ(Body(*engine),
                  (Pieces{kGuard, "var G_Retval = Retval;", "if(!Stopped && G_Retval)\n{",
                          "Retval = F1.Check(null, message);", c.member, "if(!Stopped && G_Retval)\n{",
                          "Retval = F2.Check(null, message);", c.member, c.closing}));
        EXPECT_TRUE(Balanced(engine->Script()));
    }
}

// At most one branch runs: when CA is true, PA runs and CB is not even checked. When CA is false,
// Retval has not changed, so the guard within the else lets CB be tried.
TEST_F(ScriptGeneration, ConditionGroupChainsItsConditionsWithElse) {
    ComPtr<IUnknown> ca = Make<CScriptTestCondition>(u"CA");
    ComPtr<IUnknown> cb = Make<CScriptTestCondition>(u"CB");
    ComPtr<IUnknown> pa = Make<CScriptTestProcessor>(u"PA");
    ComPtr<IUnknown> pb = Make<CScriptTestProcessor>(u"PB");
    ComPtr<IUnknown> a = Item(ca.Get(), {pa.Get()});
    ComPtr<IUnknown> b = Item(cb.Get(), {pb.Get()});
    ComPtr<IUnknown> group = Group(u"Group1");
    ComPtr<IUnknown> groupItem = Item(group.Get(), {a.Get(), b.Get()});
    ComPtr<ScriptTestEngine> engine = Generate({NewHolder(u"Processing", 0xE00075E, {groupItem.Get()})}, 0x4);
    // After the "}" that ends CB's if, "}\n}" closes CB's guard and the else, and the last "}"
    // closes CA's guard, which had to stay open around the whole chain.
    EXPECT_EQ(Body(*engine),
              (Pieces{kGuard, "var CA_Retval = CA.Check(message);", "if(CA_Retval)\n{\nRetval = true;",
                      kGuard, "Retval = PA.Execute();", "}", "}", "else\n{", kGuard,
                      "var CB_Retval = CB.Check(message);", "if(CB_Retval)\n{\nRetval = true;", kGuard,
                      "Retval = PB.Execute();", "}", "}", "}\n}", "}"}));
    EXPECT_TRUE(Balanced(engine->Script()));
}

// Each case: the holders, the mask and the pieces between prologue and epilogue.
struct EdgeCase {
    const char* name;
    LONG mask;
    // Builders put their components into keep, which belongs to the caller, and refer to them by
    // position, so the order of the entries matters. The components thereby stay alive until the
    // script has been generated and compared.
    std::function<std::vector<ComPtr<IKVBComponentHolder>>(std::vector<ComPtr<IUnknown>>& keep)> build;
    Pieces body;
};

TEST_F(ScriptGeneration, EdgeCases) {
    // Make is a protected member of the fixture, so these shorthands live inside the test body.
    // The cases capture them by reference, which works because both are declared before the list
    // and outlive it.
    const auto filter = [](const char16_t* name) { return Make<CScriptTestFilter>(name); };
    const auto processor = [](const char16_t* name) { return Make<CScriptTestProcessor>(name); };
    const std::vector<EdgeCase> cases = {
        {"no holder", 0x1, [](auto&) { return std::vector<ComPtr<IKVBComponentHolder>>{}; }, {}},
        {"no holder meets the mask",
         0x1,
         [&](auto& keep) {
             // 0x4 and 0x1 share no bit, so the holder is passed over. That is no error: Generate
             // still expects S_OK.
             keep.push_back(processor(u"P1"));
             return std::vector{NewHolder(u"Processing", 0x4, {keep[0].Get()})};
         },
         {}},
        {"only the first matching holder",
         0x1,
         [&](auto& keep) {
             // 0x20 misses the mask, while 0x11 and 0x1 both meet it. F2 does not appear because
             // the search ends at holder A.
             keep = {filter(u"F1"), filter(u"F2")};
             return std::vector{NewHolder(u"Debug", 0x20, {}), NewHolder(u"A", 0x11, {keep[0].Get()}),
                                NewHolder(u"B", 0x1, {keep[1].Get()})};
         },
         {kGuard, "Retval = F1.Check(null, message);", "}"}},
        {"component outside the mask",
         0x1,
         [&](auto& keep) {
             // The holder matches, yet each component is tested again: P1 has category 0x4 and
             // leaves nothing behind, not even an empty guard.
             keep = {processor(u"P1"), filter(u"F1")};
             return std::vector{NewHolder(u"Filters", 0x11, {keep[0].Get(), keep[1].Get()})};
         },
         {kGuard, "Retval = F1.Check(null, message);", "}"}},
        {"internal flag 0x2 leaves a component out",
         0x1,
         [&](auto& keep) {
             // Both components carry an internal flag, which shows that 0x2 alone leaves one out
             // and 0x1 has no effect.
             keep = {filter(u"F1"), filter(u"F2")};
             SetInternalFlags(keep[0].Get(), 0x2);
             SetInternalFlags(keep[1].Get(), 0x1);
             return std::vector{NewHolder(u"Filters", 0x11, {keep[0].Get(), keep[1].Get()})};
         },
         {kGuard, "Retval = F2.Check(null, message);", "}"}},
        {"internal flag 0x2 on a condition leaves out its holder",
         0x4,
         [&](auto& keep) {
             // P1 has no flag of its own. It disappears because its block would hang on a
             // condition that is not written.
             keep = {Make<CScriptTestCondition>(u"C1"), processor(u"P1")};
             SetInternalFlags(keep[0].Get(), 0x2);
             keep.push_back(Item(keep[0].Get(), {keep[1].Get()}));
             return std::vector{NewHolder(u"Processing", 0xE00075E, {keep[2].Get()})};
         },
         {}},
        {"result condition guards on Stopped only",
         0x4,
         [&](auto& keep) {
             // Flags 1 makes the fragment !Retval. A guard that also required Retval would let the
             // block open only when the negated result is false, so P1 could never run. Once
             // inside, Retval is set to true and P1's normal guard passes.
             keep = {Make<CScriptTestResultCondition>(u"R1", 1), processor(u"P1")};
             keep.push_back(Item(keep[0].Get(), {keep[1].Get()}));
             return std::vector{NewHolder(u"Processing", 0xE00075E, {keep[2].Get()})};
         },
         {"if(!Stopped)\n{", "var R1_Retval = !Retval;", "if(R1_Retval)\n{\nRetval = true;", kGuard,
          "Retval = P1.Execute();", "}", "}\n}"}},
        {"bare actors",
         0x8 | 0x1000000,
         [&](auto& keep) {
             // Actors get no guard and no StartComponent or EndComponent, even with the debug bit
             // set, so they act whatever Retval is. The pieces are only compared as text, so break
             // and continue may stand outside a loop here.
             keep = {Make<CScriptTestStop>(u"S1"), Make<CScriptTestBreak>(u"B1"),
                     Make<CScriptTestContinue>(u"N1")};
             return std::vector{
                 NewHolder(u"Processing", 0xE00075E, {keep[0].Get(), keep[1].Get(), keep[2].Get()})};
         },
         {"debug.StartRule(\"Orders\", 1);", "Retval = true;\nStopped = true;", "break;", "continue;",
          "debug.EndRule(\"Orders\", 1, Retval);"}},
        {"debug calls of a condition item",
         0x4 | 0x1000000,
         [&](auto& keep) {
             // EndComponent comes before the if and reports C1_Retval, because the block then
             // overwrites Retval. An item without components still opens and closes its block.
             keep = {Make<CScriptTestCondition>(u"C1")};
             keep.push_back(Item(keep[0].Get(), {}));
             return std::vector{NewHolder(u"Processing", 0xE00075E, {keep[1].Get()})};
         },
         {"debug.StartRule(\"Orders\", 1);", kGuard, "debug.StartComponent(C1);",
          "var C1_Retval = C1.Check(message);", "debug.EndComponent(C1, C1_Retval);",
          "if(C1_Retval)\n{\nRetval = true;", "}\n}", "debug.EndRule(\"Orders\", 1, Retval);"}},
        {"safe iterator with debug calls",
         0x4 | 0x8 | 0x1000000,
         [&](auto& keep) {
             // EndComponent has to wait until the loop is closed, since the fragment leaves it
             // open; the loop's result then passes to Retval. I1 has category 0x100, which shares
             // no bit with this mask, so the condition of an item is written without matching the
             // mask itself.
             keep = {Make<CScriptTestIterator>(u"I1", 0, 1), Make<CScriptTestBreak>(u"B1")};
             keep.push_back(Item(keep[0].Get(), {keep[1].Get()}));
             return std::vector{NewHolder(u"Processing", 0xE00075E, {keep[2].Get()})};
         },
         {"debug.StartRule(\"Orders\", 1);", kGuard, "debug.StartComponent(I1);",
          "var I1_Retval = false;\nfor(I1.Start(message); I1.Next(); I1_Retval = true)\n{", "break;",
          "}\ndebug.EndComponent(I1, I1_Retval);\nRetval = I1_Retval;\n\n}",
          "debug.EndRule(\"Orders\", 1, Retval);"}},
        {"unsafe iterator",
         0x4,
         [&](auto& keep) {
             // Here Retval is not set from I1_Retval. P1's guard lies inside the loop, so a false
             // result skips P1 in later passes while the loop itself goes on.
             keep = {Make<CScriptTestIterator>(u"I1"), processor(u"P1")};
             keep.push_back(Item(keep[0].Get(), {keep[1].Get()}));
             return std::vector{NewHolder(u"Processing", 0xE00075E, {keep[2].Get()})};
         },
         {kGuard, "var I1_Retval = false;\nfor(I1.Start(message); I1.Next(); I1_Retval = true)\n{", kGuard,
          "Retval = P1.Execute();", "}", "}\n}"}},
        {"else chain of three; a left-out condition takes no else",
         0x4,
         [&](auto& keep) {
             // CX would be second in the chain, but it is left out before an else is opened, so
             // three written conditions give exactly two else blocks. Each later condition ends
             // with a "}\n}" for its guard and its else, and CA's guard closes last.
             keep = {Make<CScriptTestCondition>(u"CA"), Make<CScriptTestCondition>(u"CX"),
                     Make<CScriptTestCondition>(u"CB"), Make<CScriptTestCondition>(u"CC")};
             SetInternalFlags(keep[1].Get(), 0x2);
             keep.push_back(Group(u"Group1"));
             // The inner items are temporaries that end with this statement. From then on only the
             // references held by the group item keep them alive.
             keep.push_back(
                 Item(keep[4].Get(), {Item(keep[0].Get(), {}).Get(), Item(keep[1].Get(), {}).Get(),
                                      Item(keep[2].Get(), {}).Get(), Item(keep[3].Get(), {}).Get()}));
             return std::vector{NewHolder(u"Processing", 0xE00075E, {keep[5].Get()})};
         },
         {kGuard, "var CA_Retval = CA.Check(message);", "if(CA_Retval)\n{\nRetval = true;", "}", "else\n{",
          kGuard, "var CB_Retval = CB.Check(message);", "if(CB_Retval)\n{\nRetval = true;", "}", "else\n{",
          kGuard, "var CC_Retval = CC.Check(message);", "if(CC_Retval)\n{\nRetval = true;", "}", "}\n}",
          "}\n}", "}"}},
        {"empty condition group writes nothing",
         0x4,
         [&](auto& keep) {
             // With no member there is nothing to guard, so not even an empty block appears.
             keep = {Group(u"Group1")};
             keep.push_back(Item(keep[0].Get(), {}));
             return std::vector{NewHolder(u"Processing", 0xE00075E, {keep[1].Get()})};
         },
         {}},
        {"mask bits 0x10 and 0x100 still close ordinary components",
         0x4 | 0x10 | 0x100,
         [&](auto& keep) {
             // Conditions and iterators carry these two bits in their category, and their blocks
             // stay open for what follows. P1 must be judged by its own category 0x4: going by the
             // mask would leave its guard open.
             keep = {processor(u"P1")};
             return std::vector{NewHolder(u"Processing", 0xE00075E, {keep[0].Get()})};
         },
         {kGuard, "Retval = P1.Execute();", "}"}},
        {"component without script interface or with a name that is no identifier",
         0x1,
         [&](auto& keep) {
             // The names fail in different ways: a space, a leading digit and no characters at
             // all. F_1 shows that an underscore and a later digit are accepted.
             keep = {Create<IUnknown>(CLSID_KVBComponent), filter(u"bad name"), filter(u"9F"), filter(u""),
                     filter(u"F_1")};
             ComPtr<IKVBComponent> bare;
             QueryInterfaceTo(keep[0].Get(), bare);
             // Category and name are made valid on purpose, so that the lack of a script interface
             // is the one reason left to skip this component.
             bare->put_Category(0x1);
             bare->put_ScriptName(vlm::Bstr(u"Bare").Get());
             return std::vector{
                 NewHolder(u"Filters", 0x11,
                           {keep[0].Get(), keep[1].Get(), keep[2].Get(), keep[3].Get(), keep[4].Get()})};
         },
         {kGuard, "Retval = F_1.Check(null, message);", "}"}},
        {"condition inside a filter group hands its result to the group",
         0x1,
         [&](auto& keep) {
             // The condition opens under the group's guard, and the update of G_Retval follows its
             // closing brace. When C1 is false, F1 does not run and Retval keeps the true it had
             // on entry, so logic 1 makes G_Retval false.
             keep = {Make<CScriptTestFilterGroup>(u"G", 1), Make<CScriptTestCondition>(u"C1"), filter(u"F1")};
             keep.push_back(Item(keep[1].Get(), {keep[2].Get()}));
             keep.push_back(Item(keep[0].Get(), {keep[3].Get()}));
             return std::vector{NewHolder(u"Filters", 0x11, {keep[4].Get()})};
         },
         {kGuard, "var G_Retval = Retval;", "if(!Stopped && G_Retval)\n{",
          "var C1_Retval = C1.Check(message);", "if(C1_Retval)\n{\nRetval = true;", kGuard,
          "Retval = F1.Check(null, message);", "}", "}\nG_Retval = !Retval;\n}", "Retval = G_Retval;\n}"}},
        {"nested filter groups",
         0x1,
         [&](auto& keep) {
             // G2 starts from G1_Retval, the state of the group around it, and hands its own
             // result back through Retval. The closing line of G2 must therefore come before
             // G1_Retval is updated.
             keep = {Make<CScriptTestFilterGroup>(u"G1", 0), Make<CScriptTestFilterGroup>(u"G2", 2),
                     filter(u"F1")};
             keep.push_back(Item(keep[1].Get(), {keep[2].Get()}));
             keep.push_back(Item(keep[0].Get(), {keep[3].Get()}));
             return std::vector{NewHolder(u"Filters", 0x11, {keep[4].Get()})};
         },
         {kGuard, "var G1_Retval = Retval;", "if(!Stopped && G1_Retval)\n{", "var G2_Retval = G1_Retval;",
          "if(!Stopped && G2_Retval)\n{", "Retval = F1.Check(null, message);", "G2_Retval = !Retval;\n}",
          "Retval = !G2_Retval;\nG1_Retval = Retval;\n}", "Retval = G1_Retval;\n}"}},
        {"only the operation bits of a group's Flags reach its members",
         0x1,
         [&](auto& keep) {
             // The extra high bit changes nothing: G1 is written as logic 2, and G2 keeps its own
             // logic 0 instead of taking over that of G1.
             keep = {Make<CScriptTestFilterGroup>(u"G1", 0x20000002), Make<CScriptTestFilterGroup>(u"G2", 0),
                     filter(u"F1")};
             keep.push_back(Item(keep[1].Get(), {keep[2].Get()}));
             keep.push_back(Item(keep[0].Get(), {keep[3].Get()}));
             return std::vector{NewHolder(u"Filters", 0x11, {keep[4].Get()})};
         },
         {kGuard, "var G1_Retval = Retval;", "if(!Stopped && G1_Retval)\n{", "var G2_Retval = G1_Retval;",
          "if(!Stopped && G2_Retval)\n{", "Retval = F1.Check(null, message);", "G2_Retval = Retval;\n}",
          "Retval = G2_Retval;\nG1_Retval = !Retval;\n}", "Retval = !G1_Retval;\n}"}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh list, because the builders count positions from 0 and some only
        // append.
        std::vector<ComPtr<IUnknown>> keep;
        ComPtr<ScriptTestEngine> engine = Generate(c.build(keep), c.mask);
        EXPECT_EQ(Body(*engine), c.body);
        EXPECT_TRUE(Balanced(engine->Script()));
    }
}

TEST_F(ScriptGeneration, DebugCallsCarryTheRunKindAndAnEscapedTitle) {
    struct Case {
        LONG mask;
        std::u16string title;
        std::string start;
        std::string end;
    };
    // The second argument is 0 when the mask has 0x1 and 1 otherwise: 0x1000005 has both 0x1 and
    // 0x4 and gives 0, while 0x1000000 has neither and gives 1. Quotes, backslashes and control
    // characters are escaped, and so is U+2028, which older JavaScript editions treat as a line
    // end inside a literal. Other characters outside ASCII stay as they are.
    for (const Case& c : {
             Case{0x1000001, u"Orders", "debug.StartRule(\"Orders\", 0);",
                  "debug.EndRule(\"Orders\", 0, Retval);"},
             Case{0x1000004, u"Orders", "debug.StartRule(\"Orders\", 1);",
                  "debug.EndRule(\"Orders\", 1, Retval);"},
             Case{0x1000000, u"", "debug.StartRule(\"\", 1);", "debug.EndRule(\"\", 1, Retval);"},
             Case{0x1000005, u"Say \"hi\" \\ now\r\n\tend\x01\x2028",
                  "debug.StartRule(\"Say \\\"hi\\\" \\\\ now\\r\\n\\tend\\u0001\\u2028\", 0);",
                  "debug.EndRule(\"Say \\\"hi\\\" \\\\ now\\r\\n\\tend\\u0001\\u2028\", 0, Retval);"},
             Case{0x1000004, u"Rechnung f\u00fcr {x}", "debug.StartRule(\"Rechnung f\u00fcr {x}\", 1);",
                  "debug.EndRule(\"Rechnung f\u00fcr {x}\", 1, Retval);"},
         }) {
        SCOPED_TRACE(c.start);
        // Without holders the two debug calls are still written. The title with {x} also relies on
        // Balanced ignoring braces inside literals.
        ComPtr<ScriptTestEngine> engine = Generate({}, c.mask, c.title);
        EXPECT_EQ(Body(*engine), (Pieces{c.start, c.end}));
        EXPECT_TRUE(Balanced(engine->Script()));
    }
    // Without 0x1000000 the title goes unused and nothing stands between prologue and epilogue.
    ComPtr<ScriptTestEngine> plain = Generate({}, 0x1, u"Orders");
    EXPECT_EQ(Body(*plain), Pieces{});
}

// The same holder and filter are used twice. Equal records show that the first run leaves no state
// in them that would shorten or change the second.
TEST_F(ScriptGeneration, EveryCallWritesTheWholeScriptAgain) {
    ComPtr<IUnknown> f1 = Make<CScriptTestFilter>(u"F1");
    ComPtr<IKVBComponentHolder> holder = NewHolder(u"Filters", 0x11, {f1.Get()});
    ComPtr<ScriptTestEngine> first = Generate({holder}, 0x1);
    ComPtr<ScriptTestEngine> second = Generate({holder}, 0x1);
    EXPECT_EQ(first->calls, second->calls);
    EXPECT_EQ(vlm::GenerateRuleScript(nullptr, {}, 0x1, u"Orders"), E_POINTER);
}

} // namespace
