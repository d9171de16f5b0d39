// A MaxiCode read depends only on its own image: shots of the rate grid
// decoded one after another on one handle, in either order, give the same
// results as each shot decoded on a handle of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maxi_support.h"
#include "support/grid_shots.h"

namespace {

struct Shot {
    std::string name;
    std::string text;
    GreyImage image;
};

// Every 2.5 px shot of the grid (the size whose reads hang on the finest
// steps) and every fourth shot of the larger sizes, in grid order.
std::vector<Shot> orderShots() {
    std::vector<Shot> shots;
    int k = 0;
    for (const GridShot &s : gridShots()) {
        if (s.module != 2.5 && k++ % 4 != 0)
            continue;
        Shot shot;
        shot.name = gridShotName(s);
        shot.text = gridRandomText(s.seed, 10 + static_cast<int>(s.seed % 4) * 12);
        SymbolPlacement p;
        p.moduleSize = s.module;
        p.angleDeg = s.angle;
        p.quietZone = 4;
        shot.image = renderMaxi(shot.text, {"--mode=4"}, p, gridShotOptions(s));
        shots.push_back(shot);
    }
    return shots;
}

// The texts a decode delivered, with their corners.
std::vector<std::string> results(const MaxiDecoder &dec) {
    std::vector<std::string> out;
    for (const MaxiRead &r : dec.reads) {
        std::string line = r.text;
        for (const auto &c : r.corners) {
            line += ' ';
            line += std::to_string(c[0]);
            line += ',';
            line += std::to_string(c[1]);
        }
        out.push_back(line);
    }
    return out;
}

TEST(MaxiDecodeOrder, SameResultsAloneForwardAndBackward) {
    const std::vector<Shot> shots = orderShots();
    const size_t n = shots.size();
    ASSERT_GT(n, 30u);
    std::vector<std::vector<std::string>> alone(n), forward(n), backward(n);
    for (size_t i = 0; i < n; ++i) {
        MaxiDecoder dec;
        dec.decode(shots[i].image);
        alone[i] = results(dec);
    }
    {
        MaxiDecoder dec;
        for (size_t i = 0; i < n; ++i) {
            dec.decode(shots[i].image);
            forward[i] = results(dec);
        }
    }
    {
        MaxiDecoder dec;
        for (size_t i = n; i-- > 0;) {
            dec.decode(shots[i].image);
            backward[i] = results(dec);
        }
    }
    int reads = 0;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(forward[i], alone[i]) << shots[i].name << " after the shots before it";
        EXPECT_EQ(backward[i], alone[i]) << shots[i].name << " after the shots after it";
        for (const std::string &r : alone[i])
            reads += r.size() > shots[i].text.size() &&
                     r.compare(0, shots[i].text.size(), shots[i].text) == 0 &&
                     r[shots[i].text.size()] == ' ';
    }
    // The shots read at all: the comparison is between reads, not only
    // between failures.
    EXPECT_GE(reads, static_cast<int>(n) / 2);
}

} // namespace
