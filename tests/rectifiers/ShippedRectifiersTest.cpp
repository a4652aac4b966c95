// The rectifier files shipped in data/rectifiers/ against the figures they were fitted to.
#include "RectTestSupport.h"
#include "RectifierFigures.h"
#include "uRectFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The path comes from a macro and not from the working directory, so the tests can be started from
// anywhere.
const fs::path ShippedFolder = fs::path(RPLX2_SOURCE_DIR) / "data" / "rectifiers";

class ShippedRectifiers : public ::testing::Test {
protected:
    // Runs before each test on a new fixture, so every test has a freshly loaded list and its own
    // error text.
    void SetUp() override { LoadFromFolder(List, ShippedFolder, Errors); }
    TXMLRectList List;
    std::string Errors;
};

TEST_F(ShippedRectifiers, AllLoadAndTheDefaultsAreTheCommonParts) {
    EXPECT_EQ(Errors, "");
    std::vector<std::string> SS, VT;
    List.GetNames(SS, "SS");
    List.GetNames(VT, "VT");
    EXPECT_GE(SS.size(), 10u);
    EXPECT_GE(VT.size(), 10u);
    // Equal counts, together with the look-up of every figure by name in the next test, leave no
    // room for a shipped file without figures.
    EXPECT_EQ(static_cast<size_t>(List.Count()), RectifierFigures().size());

    // Stops here on a mismatch, because RectObject throws for a name that is not in the list.
    ASSERT_EQ(List.DefaultSS(), "1N4007");
    EXPECT_EQ(List.RectObject("1N4007")->vpiv, 1000.0);
    ASSERT_EQ(List.DefaultVT(), "5AR4");
    EXPECT_NE(List.RectObject("5AR4")->description.find("GZ34"), std::string::npos);
}

TEST_F(ShippedRectifiers, EachMeetsItsDatasheetFigures) {
    for (const TRectFigures& F : RectifierFigures()) {
        SCOPED_TRACE(F.Name);
        const TXMLRectEntry* E = nullptr;
        // E is assigned inside the macro. A throwing look-up ends the test here, so the null
        // pointer is never dereferenced below.
        ASSERT_NO_THROW(E = List.RectObject(F.Name));
        EXPECT_EQ(fs::path(E->FileName).filename().string(), std::string(F.FileStem) + ".rect");
        EXPECT_EQ(E->type, F.Type);
        EXPECT_EQ(E->version, RectFileVersion);
        EXPECT_EQ(E->vpiv, F.Vrrm);
        EXPECT_EQ(E->ipks, F.Ifsm);
        EXPECT_EQ(E->ipkr, F.Ifrm);
        EXPECT_GE(E->dres, 0);

        // The tolerance is relative: for a drop of 20 V it is 20 nV, which leaves room for
        // rounding only.
        EXPECT_NEAR(E->RectV(F.I1, DefaultLeakResistance), F.V1, 1e-9 * F.V1);
        // An I2 of 0 means that the part has no second point to check.
        if (F.I2 > 0) {
            EXPECT_NEAR(E->RectV(F.I2, DefaultLeakResistance), F.V2, 1e-9 * F.V2);
        }
        // Going back from the drop finds the stated current within the search's 1 %.
        EXPECT_NEAR(E->RectI(F.V1, DefaultLeakResistance), F.I1, 0.02 * F.I1);
        // The drop rises with the current.
        EXPECT_LT(E->RectV(F.I1 / 2, DefaultLeakResistance), F.V1);
        EXPECT_GT(E->RectV(F.I1 * 2, DefaultLeakResistance), F.V1);
    }
}

TEST(ShippedRectifierFiles, AreWhatTheGeneratorWrites) {
    TTempFolder Fresh;
    WriteRectifierFolder(Fresh.Path);
    std::vector<std::string> Shipped;
    for (const auto& Item : fs::directory_iterator(ShippedFolder))
        Shipped.push_back(Item.path().filename().string());
    // Folder iteration has no fixed order, while Names() returns a sorted list.
    std::sort(Shipped.begin(), Shipped.end());
    // The names must agree before the contents are compared, so that the loop reads files that
    // exist on both sides.
    ASSERT_EQ(Fresh.Names(), Shipped) << "run rplx2-rectgen data/rectifiers";
    for (const std::string& Name : Shipped) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(ReadFile(ShippedFolder / Name), ReadFile(Fresh.Path / Name))
            << "run rplx2-rectgen data/rectifiers";
    }
}

} // namespace
