/*
 * Checks how a face the user switched off stays off when faces are detected again. Two routes are
 * exercised. The stored one turns disabled faces into fractions of the image extent with records()
 * and matches them to new boxes with makeFaces(); the in-memory one, carryOverSelection(),
 * compares boxes directly and also keeps the id. Both match by iou() with a threshold of 0.4.
 * Scaling boxes to another extent, listing them and the JSON form of a record are covered as well.
 */
#include "Model/SelectableFace.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

using namespace quill;
using namespace quill::FaceSelection;

namespace {

// Each call draws a new random id, so equal ids later in a test prove that a face was carried over
// rather than rebuilt.
SelectableFace face(QRectF box, bool enabled) {
    return {QUuid::createUuid(), box, enabled};
}

}  // namespace

TEST(FaceSelection, IoUIsZeroWithoutAreaOfOverlap) {
    const QRectF a(0, 0, 10, 10);
    EXPECT_DOUBLE_EQ(iou(a, a), 1);
    // The smaller box lies inside a: overlap 40, union 100, so 0.4.
    EXPECT_DOUBLE_EQ(iou(a, QRectF(0, 0, 4, 10)), 0.4);
    // Overlap 5 × 10 = 50; the union is 100 + 100 - 50 = 150.
    EXPECT_DOUBLE_EQ(iou(a, QRectF(5, 0, 10, 10)), 50.0 / 150.0);
    EXPECT_EQ(iou(a, QRectF(10, 0, 10, 10)), 0);  // touching edges
    EXPECT_EQ(iou(a, QRectF(20, 20, 5, 5)), 0);
    EXPECT_EQ(iou(a, QRectF(2, 2, 0, 5)), 0);  // no width
    // With both areas zero the union is zero too; the result must be 0, not the NaN of 0 / 0.
    EXPECT_EQ(iou(QRectF(), QRectF()), 0);
}

TEST(FaceSelection, SwitchedOffFaceSurvivesAnUpscale) {
    const QRectF box(100, 50, 200, 300);
    const std::vector<SelectableFace> faces{face(QRectF(600, 600, 50, 50), true), face(box, false)};
    const auto stored = records(faces, QRectF(0, 0, 1000, 1000));
    // Only the disabled face is recorded; an enabled one is the default and needs no record.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored[0].x, 0.1);
    EXPECT_DOUBLE_EQ(stored[0].y, 0.05);
    EXPECT_DOUBLE_EQ(stored[0].width, 0.2);
    EXPECT_DOUBLE_EQ(stored[0].height, 0.3);

    // The stored fractions give (200, 100, 400, 600) in the doubled extent. This box is off by two
    // pixels at the left and top, as a second detection might be, yet overlaps by about 0.99.
    const QRectF detected(202, 98, 398, 602);
    EXPECT_GT(iou(detected, QRectF(200, 100, 400, 600)), 0.98);
    const auto rebuilt = makeFaces({detected, QRectF(1300, 1300, 100, 100)}, stored, QRectF(0, 0, 2000, 2000));
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_FALSE(rebuilt[0].isEnabled);
    // The record only decides the state; the box is the newly detected one.
    EXPECT_EQ(rebuilt[0].boundingBox, detected);
    EXPECT_TRUE(rebuilt[1].isEnabled);
    EXPECT_NE(rebuilt[0].id, rebuilt[1].id);
    EXPECT_FALSE(rebuilt[0].id.isNull());
}

TEST(FaceSelection, RecordsAreRelativeToTheExtentOrigin) {
    const std::vector<SelectableFace> faces{face(QRectF(150, 250, 50, 100), false)};
    const auto stored = records(faces, QRectF(100, 200, 500, 1000));
    ASSERT_EQ(stored.size(), 1u);
    // The origin is subtracted before dividing: (150 - 100) / 500 = 0.1 and (250 - 200) / 1000 =
    // 0.05.
    EXPECT_EQ(stored[0], (SidecarDisabledFace{0.1, 0.05, 0.1, 0.1}));
    // An extent without width or height can't be divided by, so nothing is recorded.
    EXPECT_TRUE(records(faces, QRectF(0, 0, 0, 1000)).empty());
    EXPECT_TRUE(records(faces, QRectF(0, 0, 1000, 0)).empty());
}

TEST(FaceSelection, MatchingThresholdIsInclusive) {
    const SidecarDisabledFace stored{0, 0, 0.1, 0.1};  // (0, 0, 10, 10) in a 100 × 100 extent
    const QRectF extent(0, 0, 100, 100);
    EXPECT_FALSE(makeFaces({QRectF(0, 0, 4, 10)}, {stored}, extent)[0].isEnabled);   // 0.4
    EXPECT_TRUE(makeFaces({QRectF(0, 0, 3.9, 10)}, {stored}, extent)[0].isEnabled);  // 0.39
    EXPECT_TRUE(makeFaces({QRectF(0, 0, 4, 10)}, {}, extent)[0].isEnabled);

    // The same limit holds in memory, where both boxes are already in one coordinate system and no
    // extent is passed. A match takes over id and state; a miss gets a new id and starts enabled.
    const std::vector<SelectableFace> previous{face(QRectF(0, 0, 10, 10), false)};
    const auto at40 = carryOverSelection(previous, {QRectF(0, 0, 4, 10)});
    EXPECT_EQ(at40[0].id, previous[0].id);
    EXPECT_FALSE(at40[0].isEnabled);
    const auto at39 = carryOverSelection(previous, {QRectF(0, 0, 3.9, 10)});
    EXPECT_NE(at39[0].id, previous[0].id);
    EXPECT_TRUE(at39[0].isEnabled);
}

TEST(FaceSelection, CarryOverGivesEachPreviousFaceOnce) {
    const std::vector<SelectableFace> previous{face(QRectF(0, 0, 100, 100), false),
                                               face(QRectF(500, 500, 100, 100), false)};
    // Matching goes in detection order, not by best overlap: the first box takes previous[0] with
    // about 0.82 although the second would reach about 0.90.
    const std::vector<QRectF> detected{QRectF(5, 5, 100, 100), QRectF(0, 0, 95, 95), QRectF(505, 500, 100, 100)};
    const auto carried = carryOverSelection(previous, detected);
    ASSERT_EQ(carried.size(), 3u);
    EXPECT_EQ(carried[0].id, previous[0].id);
    EXPECT_FALSE(carried[0].isEnabled);
    EXPECT_EQ(carried[0].boundingBox, detected[0]);
    // The second overlaps the first previous face too, but it is taken: new and enabled.
    EXPECT_NE(carried[1].id, previous[0].id);
    EXPECT_NE(carried[1].id, previous[1].id);
    EXPECT_TRUE(carried[1].isEnabled);
    EXPECT_EQ(carried[2].id, previous[1].id);

    // On a tie the earlier previous face wins.
    const std::vector<SelectableFace> twins{face(QRectF(0, 0, 10, 10), true), face(QRectF(0, 0, 10, 10), false)};
    EXPECT_EQ(carryOverSelection(twins, {QRectF(0, 0, 10, 10)})[0].id, twins[0].id);

    // With no previous faces, each detection becomes a new enabled face.
    const auto fresh = carryOverSelection({}, {QRectF(1, 2, 3, 4)});
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(fresh[0].isEnabled);
}

TEST(FaceSelection, RescaleAndRects) {
    const std::vector<SelectableFace> faces{face(QRectF(10, 20, 30, 40), false), face(QRectF(0, 0, 5, 5), true)};
    // Factors within 0.001 of 1: the very same faces, origins notwithstanding.
    EXPECT_EQ(rescaled(faces, QRectF(0, 0, 1000, 800), QRectF(7, 7, 1000.5, 800.4)), faces);

    const auto doubled = rescaled(faces, QRectF(100, 100, 1000, 800), QRectF(0, 0, 2000, 1600));
    ASSERT_EQ(doubled.size(), 2u);
    // Both factors are 2. Position is taken relative to the old origin, scaled, then moved to the
    // new one: (10 - 100) × 2 + 0 = -180 and (20 - 100) × 2 + 0 = -160.
    EXPECT_EQ(doubled[0].boundingBox, QRectF(-180, -160, 60, 80));
    EXPECT_EQ(doubled[0].id, faces[0].id);
    EXPECT_FALSE(doubled[0].isEnabled);
    // A zero-sized source extent scales as if it were 1 wide.
    EXPECT_EQ(rescaled(faces, QRectF(0, 0, 0, 0), QRectF(0, 0, 2, 2))[1].boundingBox, QRectF(0, 0, 10, 10));

    // The flag restricts the list to enabled faces; false returns them all in their order.
    EXPECT_EQ(rects(faces, false), (std::vector<QRectF>{faces[0].boundingBox, faces[1].boundingBox}));
    EXPECT_EQ(rects(faces, true), (std::vector<QRectF>{faces[1].boundingBox}));
}

TEST(SidecarDisabledFace, Json) {
    const SidecarDisabledFace record{0.1, 0.25, 0.5, 0.125};
    EXPECT_EQ(SidecarDisabledFace::fromJson(record.toJson()), record);
    // A missing key, a null and a number written as text are all refused, and the error names the
    // key at fault.
    const struct {
        const char* json;
        const char* key;
    } bad[] = {
        {R"({"x": 0.1, "y": 0.2, "width": 0.3})", "height"},
        {R"({"x": 0.1, "y": 0.2, "width": 0.3, "height": null})", "height"},
        {R"({"x": "0.1", "y": 0.2, "width": 0.3, "height": 0.4})", "x"},
    };
    for (const auto& c : bad) {
        const auto decoded = SidecarDisabledFace::fromJson(QJsonDocument::fromJson(c.json).object());
        // Stops the test on success, so error() is read only from a failed decode.
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_EQ(decoded.error().key, c.key);
    }
}
