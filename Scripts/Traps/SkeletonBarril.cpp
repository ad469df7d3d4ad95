/*
 * Throws barrels from an `ObjectPool` on a clock: `update` waits for the due time, sets the attack
 * trigger, calls `SpawnBarrel` and sets the next due time. The pool object can outlive its
 * thrower: `swapWorkingMemory` and `prepareWorkingMemory` park one in `keptPool_`, and `start`
 * takes it from there before building a new one. The barrels themselves are destroyed with the
 * thrower.
 */
#include "Scripts/Traps/SkeletonBarril.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Rigidbody.h"

namespace {
// Barrels made when the thrower starts, so its first throws make nothing.
constexpr int kInitialBarrels = 10;
} // namespace

void SkeletonBarril::start() {
    if (auto* a = getComponent<td::Animator>())
        animator = a;
    else if (auto* c = entity().getComponentInChildren<td::Animator>(true))
        animator = c;
    if (!barrelPrefab)
        reportMissing(*this, "barrelPrefab");
    if (!barrelSpawnPoint)
        reportMissing(*this, "barrelSpawnPoint");
    // Moving the kept pool leaves `keptPool_` empty, so one owner holds it at a time. `refill`
    // drops its old references and makes new barrels. The pool's world reference cannot be
    // changed, so a kept pool must serve a thrower in the same world.
    if (keptPool_) {
        barrelPool = std::move(keptPool_);
        barrelPool->refill(barrelPrefab, kInitialBarrels);
    } else {
        barrelPool = std::make_unique<ObjectPool>(world(), barrelPrefab, kInitialBarrels);
    }
    nextBarrelTime = static_cast<float>(world().time().time);
}

void SkeletonBarril::copiesMade(std::vector<td::CopiesMade>& out) const {
    out.push_back({barrelPrefab.get(), kInitialBarrels});
}

void SkeletonBarril::swapWorkingMemory(SkeletonBarril& a, SkeletonBarril& b) {
    // The barrels themselves went with the thrower: only the pool object and its list stay.
    if (a.barrelPool && !a.keptPool_)
        a.keptPool_ = std::move(a.barrelPool);
    // If `a` already had a kept pool, that one wins and the pool in use is freed here. The swap
    // then hands the kept pool to `b`, and `a` receives whatever `b` had.
    a.barrelPool.reset();
    std::swap(a.keptPool_, b.keptPool_);
}

void SkeletonBarril::prepareWorkingMemory(SkeletonBarril& s) {
    if (!s.keptPool_)
        s.keptPool_ = std::make_unique<ObjectPool>(s.world(), td::TemplateRef{}, 0);
    // Room for 20 matches what `refill` reserves for 10 barrels, so the list does not reallocate
    // at start.
    s.keptPool_->reserve(static_cast<size_t>(kInitialBarrels) * 2);
}

void SkeletonBarril::update() {
    const double now = world().time().time;
    if (now < nextBarrelTime)
        return;
    if (td::Animator* a = animator.get())
        a->setTrigger("Attack");
    SpawnBarrel();
    // Counted from this frame, not from the old due time, so a late frame causes no burst: a throw
    // due at 4.00 but made at 4.02 puts the next at 6.02.
    nextBarrelTime = static_cast<float>(now + timeBetweenBarrels);
}

void SkeletonBarril::onDestroy() {
    // The barrels go with their thrower: a segment used again makes a new thrower and pool.
    if (barrelPool)
        barrelPool->DestroyAll();
}

void SkeletonBarril::SpawnBarrel() {
    td::Entity* from = barrelSpawnPoint.get();
    td::Entity* barrel = barrelPool && from ? barrelPool->GetPooledObject() : nullptr;
    if (!barrel)
        return;
    if (td::AudioSource* sound = audioSource.get())
        sound->play();
    // Placed before it is switched on, so a reused barrel does not become active where its last
    // throw ended.
    barrel->transform().setPosition(from->transform().position());
    barrel->setActive(true);
    if (td::Animator* a = animator.get())
        a->setTrigger("Idle");
    // Replaces any velocity left from an earlier throw.
    if (auto* body = barrel->getComponent<td::Rigidbody>())
        body->setVelocity(from->transform().forward() * barrelSpeed);
}

void SkeletonBarril::reflect(td::TypeBuilder<SkeletonBarril>& t) {
    t.field("barrelPrefab", &SkeletonBarril::barrelPrefab)
        .field("barrelSpawnPoint", &SkeletonBarril::barrelSpawnPoint)
        .field("barrelSpeed", &SkeletonBarril::barrelSpeed)
        .field("timeBetweenBarrels", &SkeletonBarril::timeBetweenBarrels)
        .field("nextBarrelTime", &SkeletonBarril::nextBarrelTime)
        .field("animator", &SkeletonBarril::animator)
        .field("audioSource", &SkeletonBarril::audioSource)
        .method("SpawnBarrel", &SkeletonBarril::SpawnBarrel);
}
