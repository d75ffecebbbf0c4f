// Poses: Euler angles in and out, world pose through parents, and the rigid turn about a line.

#include "platform/Engine.h"

#include <gtest/gtest.h>

using namespace velmoro;

namespace {

void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Two rotations are the same when q and -q agree.
void ExpectSameRotation(Quaternion a, Quaternion b)
{
    EXPECT_NEAR(std::abs(glm::dot(glm::normalize(a), glm::normalize(b))), 1.0f, 1e-5f);
}

TEST(Transform, EulerAnglesRoundTripInDegrees)
{
    const Vector3 cases[] = {{0, 0, 0},     {30, 0, 0},  {0, 45, 0},  {0, 0, 60}, {10, 20, 30},
                             {350, 200, 5}, {89, 10, 0}, {90, 40, 0}, {270, 0, 0}};
    for (Vector3 degrees : cases) {
        Quaternion q = QuaternionFromEuler(degrees);
        Vector3 back = EulerFromQuaternion(q);
        SCOPED_TRACE(testing::Message() << degrees.x << "," << degrees.y << "," << degrees.z);
        ExpectSameRotation(QuaternionFromEuler(back), q);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
    }
    // Outside the gimbal lock the angles themselves come back.
    ExpectNear(EulerFromQuaternion(QuaternionFromEuler({10, 20, 30})), {10, 20, 30}, 1e-3f);
    // Yaw is applied last: a yawed-and-pitched object still has its up in the yaw plane.
    Vector3 forward = QuaternionFromEuler({0, 90, 0}) * Vector3(0, 0, 1);
    ExpectNear(forward, {1, 0, 0});
}

TEST(Transform, WorldPoseComposesParents)
{
    Engine engine;
    SceneObject* parent = engine.CreateObject("Parent");
    parent->transform().localPosition = {0, 1, 0};
    parent->transform().SetLocalEulerAngles({0, 0, 90});
    parent->transform().localScale = {2, 2, 2};
    SceneObject* child = engine.CreateObject("Child", parent);
    child->transform().localPosition = {1, 0, 0};
    ExpectNear(child->transform().GetPosition(), {0, 3, 0});
    child->transform().SetPosition({5, 1, 0});
    ExpectNear(child->transform().localPosition, {0, -2.5f, 0});
    child->transform().SetRotation(Quaternion(1, 0, 0, 0));
    ExpectSameRotation(child->transform().GetRotation(), Quaternion(1, 0, 0, 0));
    ExpectNear(child->transform().GetEulerAngles(), {0, 0, 0});
}

TEST(Transform, RotateAroundTurnsPositionAndOrientationTogetherAndKeepsScale)
{
    Engine engine;
    SceneObject* holder = engine.CreateObject("Holder");
    holder->transform().localPosition = {0, 0, 5};
    SceneObject* model = engine.CreateObject("Model", holder);
    model->transform().localPosition = {2, 0, 0};
    model->transform().localScale = {0.5f, 0.5f, 0.5f};

    // A quarter turn about the vertical line through the holder's centre.
    Vector3 centre = holder->transform().GetPosition();
    Vector3 marker = model->transform().TransformPoint({1, 0, 0});
    model->transform().RotateAround(centre, {0, 1, 0}, 90.0f);
    ExpectNear(model->transform().GetPosition(), {0, 0, 3});
    ExpectNear(model->transform().GetLossyScale(), {0.5f, 0.5f, 0.5f});
    // Rigid: a point fixed to the model turned with it about the same line.
    ExpectNear(model->transform().TransformPoint({1, 0, 0}), centre + AngleAxis(90, {0, 1, 0}) * (marker - centre));

    // A line that does not pass through the origin and is not axis-aligned: a full turn in
    // steps comes back to the start.
    Vector3 start = model->transform().GetPosition();
    Quaternion startRotation = model->transform().GetRotation();
    for (int i = 0; i < 12; ++i)
        model->transform().RotateAround({1, 2, 3}, {1, 1, 0}, 30.0f);
    ExpectNear(model->transform().GetPosition(), start, 1e-3f);
    ExpectSameRotation(model->transform().GetRotation(), startRotation);
    // A zero axis leaves the pose alone rather than producing NaN.
    model->transform().RotateAround({0, 0, 0}, {0, 0, 0}, 45.0f);
    ExpectNear(model->transform().GetPosition(), start, 1e-3f);
}

} // namespace
