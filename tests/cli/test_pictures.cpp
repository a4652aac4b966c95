// The block pictures in resources/pictures/ are what tools/gen_pictures.py writes, byte for byte,
// so a hand edit of a picture or a change of the generator without its output shows here.
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace cli_test;

class PictureGenerator : public TCliTest {};

TEST_F(PictureGenerator, RegeneratesTheShippedPicturesIdentically) {
    const fs::path Shipped = SourceDir / "resources" / "pictures";
    const fs::path Out = Dir / "pictures";
    const TRun Gen =
        Exec(RPLX2_PYTHON, {(SourceDir / "tools" / "gen_pictures.py").string(), Out.string()});
    ASSERT_EQ(Gen.Code, 0) << Gen.Err;

    std::set<std::string> Made, Kept;
    for (const auto& E : fs::directory_iterator(Out)) {
        Made.insert(E.path().filename().string());
        EXPECT_EQ(ReadAll(E.path()), ReadAll(Shipped / E.path().filename()))
            << E.path().filename() << ": run python3 tools/gen_pictures.py";
    }
    for (const auto& E : fs::directory_iterator(Shipped))
        Kept.insert(E.path().filename().string());
    EXPECT_FALSE(Made.empty());
    // Every picture, light and dark, comes from the generator; none is left over by hand.
    EXPECT_EQ(Made, Kept);
}

} // namespace
