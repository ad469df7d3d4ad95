#pragma once

#include <memory>

#include "Scripts/Traps/ObjectPool.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

/// A skeleton that throws a pooled barrel from its spawn point every `timeBetweenBarrels`
/// seconds, the first one in its first frame.
class SkeletonBarril : public td::Component {
public:
    /// The barrel template (a rigid body and `Barril`).
    td::TemplateRef barrelPrefab;
    /// Barrels start at its position and fly along its forward axis.
    td::EntityRef barrelSpawnPoint;
    /// Throw speed in units per second.
    float barrelSpeed = 5;
    /// Seconds from one throw to the next.
    float timeBetweenBarrels = 2;
    /// Game clock when the next throw is due.
    float nextBarrelTime = 0;
    /// The skeleton's barrels, made at start.
    std::unique_ptr<ObjectPool> barrelPool;
    /// The skeleton's own animation controller, taken at start.
    td::Ref<td::Animator> animator;
    /// Plays the throw sound (optional).
    td::Ref<td::AudioSource> audioSource;

    void start() override;
    void copiesMade(std::vector<td::CopiesMade>& out) const override;
    void update() override;
    void onDestroy() override;

    /// Throws one barrel.
    void SpawnBarrel();

    static void reflect(td::TypeBuilder<SkeletonBarril>& t);
    /// A recycled thrower keeps its pool's memory for the pool its next start makes.
    static void swapWorkingMemory(SkeletonBarril& a, SkeletonBarril& b);
    /// A pool object with room for the barrels, ready for the first start.
    static void prepareWorkingMemory(SkeletonBarril& s);

private:
    std::unique_ptr<ObjectPool> keptPool_;
};
