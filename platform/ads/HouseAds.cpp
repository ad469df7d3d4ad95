// The house network answers like a real one (later, on the main thread, through the frame's
// input phase) but from a list of the game's own creatives. It draws with interface entities
// that survive scene loads, on a canvas sorted above every scene canvas, so whatever the game
// shows, the advert is on top and takes the pointer first.
#include "platform/ads/HouseAds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/core/JsonText.h"
#include "platform/core/Reflect.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace td {

namespace {

// Above every canvas a scene is expected to hold.
constexpr int kAdCanvasOrder = 30000;
// Canvas units per banner point: a 320 x 50 banner takes about 40% of a landscape phone.
constexpr float kPointScale = 2.4f;

// Accepts the text only when all of it is one finite number. std::stod stops at the first
// character it cannot use, so "12x" gives used = 2 against a size of 3 and fails, while "inf" and
// "nan" parse but fail isfinite. Empty text and values out of range throw, which the catch turns
// into false. v may already be overwritten when the result is false.
bool readNumber(std::string_view s, double& v) {
    std::string text(s);
    try {
        size_t used = 0;
        v = std::stod(text, &used);
        return used == text.size() && std::isfinite(v);
    } catch (...) {
        return false;
    }
}

// With equal anchors callers pass size as the full size; with anchors spread over the parent they
// pass what to add to the parent's extent, so {-80, 110} on a stretched width means 80 units
// narrower.
Entity& element(World& w, Entity& parent, const char* name, Vec2 anchorMin, Vec2 anchorMax,
                Vec2 pos, Vec2 size) {
    Entity& e = w.createEntity(name, &parent);
    auto& rt = e.addComponent<RectTransform>();
    rt.anchorMin = anchorMin;
    rt.anchorMax = anchorMax;
    rt.anchoredPosition = pos;
    rt.sizeDelta = size;
    return e;
}

// Images let the pointer through unless asked otherwise, so an icon or badge does not take the
// press meant for the box or button behind it.
Image& paint(Entity& e, Color c, ImageSprite sprite = ImageSprite::None,
             bool takesPointer = false) {
    auto& img = e.addComponent<Image>();
    img.color = c;
    img.sprite = sprite;
    img.raycastTarget = takesPointer;
    return img;
}

// The text may shrink to fit its box, but not below half the asked size: a 76 unit title goes down
// to 38 at the least.
Text& label(Entity& e, const std::string& text, float size, bool bold,
            TextAlignment align = TextAlignment::MiddleCenter) {
    auto& t = e.addComponent<Text>();
    t.text = text;
    t.fontSize = size;
    t.bold = bold;
    t.alignment = align;
    t.autoSize = true;
    t.minFontSize = size * 0.5f;
    t.shadowColor = {0, 0, 0, 0.45f};
    return t;
}

// Because the root survives scene loads, it must be removed explicitly: drawBanner and
// bannerDestroy do so for banners, closeOverlay for interstitials.
Entity& adCanvas(World& w, const char* name) {
    Entity& root = w.createEntity(name);
    w.dontDestroyOnLoad(root);
    auto& canvas = root.addComponent<Canvas>();
    canvas.sortOrder = kAdCanvasOrder;
    root.addComponent<RectTransform>();
    return root;
}

// The small "Ad" mark every advert carries.
void adBadge(World& w, Entity& parent, Vec2 anchor, Vec2 pos) {
    Entity& b = element(w, parent, "AdBadge", anchor, anchor, pos, {64, 38});
    paint(b, {1, 0.84f, 0.2f, 1}, ImageSprite::Rounded).cornerRadius = 8;
    label(element(w, b, "Label", {0, 0}, {1, 1}, {0, 0}, {0, 0}), "Ad", 26, true).color = {
        0.1f, 0.1f, 0.1f, 1};
}

} // namespace

// Uses the same product as drawBanner, so the two must change together: 50 points become 120
// canvas units, which the canvas scale for this screen turns into pixels.
float houseBannerPixelHeight(AdSize size, float width, float height) {
    // The advert canvas keeps the default reference and blend, so its scale is this one.
    Canvas ref;
    return static_cast<float>(size.height) * kPointScale *
           Canvas::scaleFor(width, height, ref.referenceWidth, ref.referenceHeight,
                            ref.matchWidthOrHeight);
}

// The width goes through the same scale as the height, so the banner keeps its proportions: 320
// points become 768 canvas units.
float houseBannerPixelWidth(AdSize size, float width, float height) {
    Canvas ref;
    return static_cast<float>(size.width) * kPointScale *
           Canvas::scaleFor(width, height, ref.referenceWidth, ref.referenceHeight,
                            ref.matchWidthOrHeight);
}

// Works on a copy of the options, so a bad item leaves out untouched and settings not named keep
// their values. Items apply from left to right and the last one wins: "nofill,fill" ends with fill
// on.
bool parseHouseAdSwitch(std::string_view text, HouseAdOptions& out, std::string& error) {
    HouseAdOptions o = out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string_view item =
            text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        // After the last item the position goes one past the end, which stops a loop that also
        // runs at text.size(). For "fill,close=3" (12 characters) it goes 0, 5, 13. Empty text
        // therefore gives one empty item, which is skipped.
        at = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (item.empty())
            continue;
        double v = 0;
        if (item == "fill") {
            o.fill = true;
        } else if (item == "nofill") {
            o.fill = false;
        } else if (item == "failopen") {
            o.failToOpen = true;
        } else if (item == "open") {
            o.failToOpen = false;
        } else if (item.starts_with("frames=")) {
            // The comparison with floor rejects fractions such as 2.5, and the upper bound keeps
            // the cast to int in range. A bare "frames=" fails in readNumber.
            if (!readNumber(item.substr(7), v) || v < 1 || v > 100000 || v != std::floor(v)) {
                error =
                    "advert switch '" + std::string(item) + "': frames is a whole number 1 or more";
                return false;
            }
            o.answerFrames = static_cast<int>(v);
        } else if (item.starts_with("close=")) {
            if (!readNumber(item.substr(6), v) || v < 0 || v > 60) {
                error = "advert switch '" + std::string(item) + "': close is 0 to 60 seconds";
                return false;
            }
            o.closeDelay = static_cast<float>(v);
        } else {
            error = "unknown advert switch '" + std::string(item) +
                    "' (known: fill, nofill, failopen, open, frames=N, close=S)";
            return false;
        }
    }
    out = o;
    return true;
}

// Fills a local result and hands it over only when everything parsed, so out keeps its old content
// on any error. A list that is absent is accepted and stays empty; label begins each error
// message.
bool parseHouseCreatives(std::string_view json, const std::string& label, HouseCreatives& out,
                         std::string& error) {
    Json j;
    try {
        j = Json::parse(json);
    } catch (const Json::parse_error& e) {
        error = label + ": " + e.what();
        return false;
    }
    HouseCreatives got;
    // Returns true when the key is absent, and false with error set at the first bad entry. The
    // index in the message counts from 0, as in "banners[0]".
    auto list = [&](const char* key, std::vector<HouseCreative>& into) {
        if (!j.is_object() || !j.contains(key))
            return true;
        const Json& arr = j[key];
        if (!arr.is_array()) {
            error = label + ": \"" + key + "\" is a list of creatives";
            return false;
        }
        for (size_t i = 0; i < arr.size(); ++i) {
            const Json& c = arr[i];
            std::string where = label + ": " + key + "[" + std::to_string(i) + "]";
            if (!c.is_object() || !c.contains("text") || !c["text"].is_string()) {
                error = where + " needs a \"text\"";
                return false;
            }
            HouseCreative h;
            h.text = c["text"].get<std::string>();
            if (c.contains("detail")) {
                if (!c["detail"].is_string()) {
                    error = where + ": \"detail\" is a text";
                    return false;
                }
                h.detail = c["detail"].get<std::string>();
            }
            if (c.contains("icon")) {
                bool found = false;
                // The accepted names are those of the ImageSprite enum table. An icon that is not
                // a string matches none of them and so ends in the same error as an unknown name.
                for (auto& [val, n] : EnumNames<ImageSprite>::items)
                    if (c["icon"].is_string() && c["icon"].get<std::string>() == n) {
                        h.icon = val;
                        found = true;
                    }
                if (!found) {
                    error = where + ": \"icon\" is not an interface icon";
                    return false;
                }
            }
            if (c.contains("color")) {
                const Json& col = c["color"];
                // All four channels must be given, and whole numbers count as well as fractions.
                // The values are taken as they are, without a range check.
                if (!col.is_array() || col.size() != 4 ||
                    !std::all_of(col.begin(), col.end(),
                                 [](const Json& x) { return x.is_number(); })) {
                    error = where + ": \"color\" is a list of 4 numbers";
                    return false;
                }
                h.color = {col[0].get<float>(), col[1].get<float>(), col[2].get<float>(),
                           col[3].get<float>()};
            }
            into.push_back(std::move(h));
        }
        return true;
    };
    if (!j.is_object()) {
        error = label + ": expected an object with \"banners\" and \"interstitials\"";
        return false;
    }
    // The second list is not parsed once the first has failed, so error keeps the first problem
    // found.
    if (!list("banners", got.banners) || !list("interstitials", got.interstitials))
        return false;
    out = std::move(got);
    return true;
}

// ---------------------------------------------------------------- the advert objects

class HouseAdNetwork::Banner : public BannerView {
public:
    // The view knows its slot by id and not by pointer, because slots live in a vector whose
    // elements move when views are added or removed. The network must outlive the view.
    Banner(HouseAdNetwork& net, int id) : net_(net), id_(id) {}
    void loadAd(const AdRequest& request) override {
        if (!gone_)
            net_.bannerLoad(id_, request);
    }
    // This call is what takes the banner down; letting go of the view object alone does not. The
    // flag makes a second call, or a later loadAd, do nothing.
    void destroy() override {
        if (!gone_)
            net_.bannerDestroy(id_);
        gone_ = true;
    }

private:
    HouseAdNetwork& net_;
    int id_;
    bool gone_ = false;
};

// Showing hands the network shared ownership through shared_from_this, so an instance must already
// be held by a shared_ptr, as loadInterstitial creates it.
class HouseAdNetwork::Interstitial : public InterstitialAd,
                                     public std::enable_shared_from_this<Interstitial> {
public:
    Interstitial(HouseAdNetwork& net, HouseCreative creative, std::string unit)
        : net_(net), creative_(std::move(creative)) {
        info_.text = "house adverts (offline), unit " + unit;
    }
    // Neither flag is ever reset, so an advert can be shown once at most.
    bool canShowAd() const override { return !shown_ && !destroyed_; }
    void show() override {
        if (!canShowAd())
            return;
        // Set before the network decides, so an attempt it refuses also uses the advert up; the
        // game has to load another.
        shown_ = true;
        net_.show(shared_from_this());
    }
    void destroy() override {
        if (destroyed_)
            return;
        // Marked first, so that answers still waiting for this advert see it and raise no opened
        // or clicked event.
        destroyed_ = true;
        // Only the advert on the screen may close the overlay. closeOverlay drops the network's
        // reference, which may be the last one, so no member may be touched after it.
        if (net_.showing_.get() == this)
            net_.closeOverlay(false);
    }
    const ResponseInfo* getResponseInfo() const override { return &info_; }
    const HouseCreative& creative() const { return creative_; }
    bool destroyed() const { return destroyed_; }

private:
    HouseAdNetwork& net_;
    HouseCreative creative_;
    ResponseInfo info_;
    bool shown_ = false;
    bool destroyed_ = false;
};

// ---------------------------------------------------------------- the network

HouseAdNetwork::HouseAdNetwork(World& world, HouseAdOptions options)
    : world_(world), options_(options) {
    pending_.reserve(16);
    ready_.reserve(16);
}

HouseAdNetwork::~HouseAdNetwork() = default;

// Each request copies the flag when it is recorded, so a change here does not alter requests
// already sent.
void HouseAdNetwork::setRequestConfiguration(const RequestConfiguration& config) {
    config_ = config;
}

void HouseAdNetwork::initialize(std::function<void()> done) {
    later([this, done = std::move(done)] {
        initialized_ = true;
        if (done)
            done();
    });
}

std::unique_ptr<BannerView> HouseAdNetwork::createBannerView(const std::string& unitId, AdSize size,
                                                             AdPosition position) {
    // Ids are not reused, so an answer that comes late for a destroyed view cannot land in a newer
    // one.
    int id = nextBanner_++;
    banners_.push_back({id, unitId, size, position, false, {}});
    return std::make_unique<Banner>(*this, id);
}

void HouseAdNetwork::loadInterstitial(const std::string& unitId, const AdRequest& request,
                                      InterstitialLoadCallback done) {
    // Recorded at the time of asking, whether or not an advert comes back.
    record(RecordedRequest::Kind::Interstitial, unitId, request);
    // Fill and the creatives are looked at when the answer falls due, not when the request is
    // sent, so changing the options in between affects requests already waiting.
    later([this, unitId, done = std::move(done)] {
        const auto& list = creatives().interstitials;
        if (!options_.fill || list.empty()) {
            // The error lives on the stack, so the pointer given to the callback is valid only
            // during the call.
            AdError e{3, "No fill: the house network has no advert for this request."};
            if (done)
                done(nullptr, &e);
            return;
        }
        // Creatives are served in rotation: with three of them the counter values 0, 1, 2, 3 give
        // entries 0, 1, 2, 0. The counter moves only when a request is filled.
        const HouseCreative& c = list[static_cast<size_t>(servedInterstitials_++) % list.size()];
        auto ad = std::make_shared<Interstitial>(*this, c, unitId);
        if (done)
            done(ad, nullptr);
    });
}

// At least one frame of waiting keeps an answer from running inside the call that asked for it.
// With answerFrames at 3 it runs in the third pollInput pass from here. A call made from the
// closed event inside pollInput is already counted down in that same pass.
void HouseAdNetwork::later(std::function<void()> fn) {
    pending_.push_back({std::max(1, options_.answerFrames), std::move(fn)});
}

void HouseAdNetwork::record(RecordedRequest::Kind kind, const std::string& unit,
                            const AdRequest& request) {
    requests_.push_back({kind, unit, request.keywords, config_.tagForChildDirectedTreatment,
                         world_.time().frameCount});
}

// Marking the creatives as read keeps the first request from replacing them with the file's.
void HouseAdNetwork::setCreatives(HouseCreatives creatives) {
    creatives_ = std::move(creatives);
    creativesRead_ = true;
}

const HouseCreatives& HouseAdNetwork::creatives() {
    if (creativesRead_)
        return creatives_;
    // Set before the file is tried, so a missing or broken file is logged once and not read again
    // for every request.
    creativesRead_ = true;
    std::string path = world_.assetDir() + "/ads/house-ads.json";
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        world_.log().error("house adverts: cannot read " + path + "; no adverts to serve");
        return creatives_;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    std::string error;
    // A failed parse leaves creatives_ as it was, which here is empty, so later requests simply
    // find nothing to serve.
    if (!parseHouseCreatives(ss.str(), path, creatives_, error))
        world_.log().error("house adverts: " + error + "; no adverts to serve");
    return creatives_;
}

// The pointer holds only until banners_ gains or loses an element, so code that runs in a later
// frame looks the slot up again by id.
HouseAdNetwork::BannerSlot* HouseAdNetwork::slot(int id) {
    for (auto& b : banners_)
        if (b.id == id)
            return &b;
    return nullptr;
}

void HouseAdNetwork::bannerLoad(int id, const AdRequest& request) {
    BannerSlot* s = slot(id);
    if (!s || s->destroyed)
        return;
    record(RecordedRequest::Kind::Banner, s->unitId, request);
    // Captures the id and not the slot found above, which may have moved or gone by the time the
    // answer runs. Without a fill the view stays as it is, since BannerView has no event to report
    // it.
    later([this, id] {
        BannerSlot* b = slot(id);
        // A view destroyed while its request was out shows nothing when the answer comes.
        if (!b || b->destroyed || !options_.fill || creatives().banners.empty())
            return;
        drawBanner(*b);
    });
}

void HouseAdNetwork::bannerDestroy(int id) {
    if (BannerSlot* s = slot(id)) {
        if (Entity* e = s->entity.get())
            world_.destroy(*e);
        s->entity.reset();
        s->destroyed = true;
    }
    // The mark is set first and the slot erased by it. The erase moves the slots behind it, so s
    // must not be used past this point.
    std::erase_if(banners_, [](const BannerSlot& b) { return b.destroyed; });
}

// Needs at least one banner creative, which bannerLoad checks; an empty list would make the modulo
// below divide by zero.
void HouseAdNetwork::drawBanner(BannerSlot& s) {
    if (Entity* old = s.entity.get())
        world_.destroy(*old); // a second request into the same view replaces its advert
    const auto& list = creatives().banners;
    // The rotation is shared by all banner views, so two views loaded one after the other get
    // neighbouring creatives.
    const HouseCreative& c = list[static_cast<size_t>(servedBanners_++) % list.size()];
    World& w = world_;
    Entity& root = adCanvas(w, "HouseBanner");
    bool top = s.position == AdPosition::Top;
    Vec2 anchor{0.5f, top ? 1.0f : 0.0f};
    Vec2 size{static_cast<float>(s.size.width) * kPointScale,
              static_cast<float>(s.size.height) * kPointScale};
    // The box is placed by its centre, half its height in from the edge: a 120 unit banner sits at
    // -60 from the top or +60 from the bottom, flush with the screen edge.
    Entity& box =
        element(w, root, "Banner", anchor, anchor, {0, top ? -size.y * 0.5f : size.y * 0.5f}, size);
    auto& bg = paint(box, c.color, ImageSprite::Rounded, true);
    bg.cornerRadius = 14;
    bg.shadowColor = {0, 0, 0, 0.35f};
    Entity& icon = element(w, box, "Icon", {0, 0.5f}, {0, 0.5f}, {size.y * 0.55f, 0},
                           {size.y * 0.78f, size.y * 0.78f});
    paint(icon, {1, 1, 1, 1}, c.icon);
    // For a banner of 768 by 120 units the icon is 93.6 wide around x = 66 and ends near 113. The
    // text is 156 narrower than the box and shifted right by 60, so it runs from 138 to 750 and
    // clears the icon.
    Entity& text =
        element(w, box, "Text", {0, 0}, {1, 1}, {size.y * 0.5f, 0}, {-size.y * 1.3f, -16});
    label(text, c.text, 40, true);
    adBadge(w, box, {1, 1}, {-40, -22});
    s.entity = &root;
}

// Counts views that exist, including those still waiting for an advert or left without one;
// bannersOnScreen also asks for a drawn entity.
int HouseAdNetwork::liveBannerViews() const {
    return static_cast<int>(std::count_if(banners_.begin(), banners_.end(),
                                          [](const BannerSlot& b) { return !b.destroyed; }));
}

int HouseAdNetwork::bannersOnScreen() const {
    return static_cast<int>(
        std::count_if(banners_.begin(), banners_.end(), [](const BannerSlot& b) {
            return !b.destroyed && b.entity.get() != nullptr;
        }));
}

// With several banners up, this gives the one whose view was created first.
Entity* HouseAdNetwork::bannerEntity() const {
    for (auto& b : banners_)
        if (!b.destroyed && b.entity.get())
            return b.entity.get();
    return nullptr;
}

// ---------------------------------------------------------------- interstitials

void HouseAdNetwork::show(const std::shared_ptr<Interstitial>& ad) {
    // A refusal is reported through the queue like any other answer. Being busy takes precedence
    // over the failToOpen option, giving code 1 and not 2, and is noted now because the other
    // advert may be gone when the answer runs. The weak pointer lets the game drop the advert
    // meanwhile.
    if (showing_ || options_.failToOpen) {
        std::weak_ptr<Interstitial> weak = ad;
        bool busy = showing_ != nullptr;
        later([weak, busy] {
            if (auto a = weak.lock()) {
                AdError e{busy ? 1 : 2, busy
                                            ? "Another advert is on the screen."
                                            : "The advert could not open its full-screen content."};
                a->onAdFullScreenContentFailed.raise(e);
            }
        });
        return;
    }
    // The network owns the advert while it shows, so it stays alive even if the game lets go of
    // its pointer.
    showing_ = ad;
    buildOverlay(ad->creative());
    // When the next advert opens before pollInput has released the game, that release is
    // cancelled. Holding again would save the current time scale of 0 as the one to restore, and
    // the game would stay frozen afterwards.
    if (releaseAsked_)
        releaseAsked_ = false; // still held from the advert before
    else
        holdGame(true);
    std::weak_ptr<Interstitial> weak = ad;
    // Opened, then the impression, as a network reports them once the content is up.
    later([weak] {
        if (auto a = weak.lock(); a && !a->destroyed()) {
            a->onAdFullScreenContentOpened.raise();
            a->onAdImpressionRecorded.raise();
        }
    });
}

void HouseAdNetwork::buildOverlay(const HouseCreative& c) {
    World& w = world_;
    Entity& root = adCanvas(w, "HouseInterstitial");
    // The backdrop takes every press, so nothing under the advert can be reached.
    Entity& back = element(w, root, "Backdrop", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    paint(back, {0.03f, 0.04f, 0.08f, 0.94f}, ImageSprite::None, true);

    Entity& card = element(w, root, "Content", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -10}, {1180, 760});
    auto& bg = paint(card, c.color, ImageSprite::Rounded, true);
    bg.cornerRadius = 36;
    bg.shadowColor = {0, 0, 0, 0.5f};
    auto& tap = card.addComponent<Button>();
    tap.navigation = false;
    tap.highlightedScale = 1.0f;
    tap.pressedScale = 0.99f;
    tap.clicked.add([this] { click(); });

    Entity& icon = element(w, card, "Icon", {0.5f, 1}, {0.5f, 1}, {0, -230}, {300, 300});
    paint(icon, {1, 1, 1, 1}, c.icon);
    // Title and detail are measured from the card's bottom edge: the title covers 245 to 355 and
    // the detail 105 to 235. The icon covers 380 to 680 of the card's 760 units, so the three do
    // not overlap.
    label(element(w, card, "Title", {0, 0}, {1, 0}, {0, 300}, {-80, 110}), c.text, 76, true);
    if (!c.detail.empty())
        label(element(w, card, "Detail", {0, 0}, {1, 0}, {0, 170}, {-120, 130}), c.detail, 44,
              false);
    adBadge(w, card, {0, 1}, {56, -34});

    Entity& close = element(w, root, "Close", {1, 1}, {1, 1}, {-90, -90}, {120, 120});
    auto& closeBg = paint(close, {1, 1, 1, 1}, ImageSprite::Circle, true);
    closeBg.shadowColor = {0, 0, 0, 0.5f};
    auto& closeBtn = close.addComponent<Button>();
    // Grey in both states while the countdown runs; updateCountdown sets the bright colours once
    // closing is allowed. The button can be clicked before that, but pressClose refuses.
    closeBtn.normalColor = {0.55f, 0.55f, 0.58f, 1};
    closeBtn.highlightedColor = {0.55f, 0.55f, 0.58f, 1};
    closeBtn.pressedColor = {0.5f, 0.5f, 0.52f, 1};
    closeBtn.clicked.add([this] { pressClose(); });
    Entity& x = element(w, close, "Icon", {0, 0}, {1, 1}, {0, 0}, {-44, -44});
    paint(x, {0.1f, 0.1f, 0.12f, 1}, ImageSprite::Close);
    x.setActive(false);
    Entity& count = element(w, close, "Countdown", {0, 0}, {1, 1}, {0, 0}, {0, 0});
    label(count, "", 56, true).color = {0.1f, 0.1f, 0.12f, 1};

    // These references must be set before updateCountdown, which writes the label, icon and
    // colours through them.
    overlay_ = &root;
    closeButton_ = &close;
    closeLabel_ = &count;
    closeIcon_ = &x;
    countdown_ = std::max(0.0f, options_.closeDelay);
    // A step of zero shows the starting number at once, or opens the button right away when the
    // delay is 0.
    updateCountdown(0);
    if (auto* ui = w.service<UiSystem>())
        ui->select(&closeBtn);
}

// Takes unscaled time, because the advert holds the game's time scale at 0 and scaled time would
// never run the countdown down.
void HouseAdNetwork::updateCountdown(float realDt) {
    countdown_ = std::max(0.0f, countdown_ - realDt);
    bool open = countdown_ <= 0;
    if (Entity* l = closeLabel_.get()) {
        auto* t = l->getComponent<Text>();
        // Rounding up means 4.2 seconds left reads 5 and 0.3 reads 1, so 0 is never shown: the
        // number gives way to the close icon.
        int secs = static_cast<int>(std::ceil(countdown_));
        if (t)
            t->setText(open ? "" : std::to_string(secs));
    }
    if (Entity* i = closeIcon_.get(); i && i->activeSelf() != open)
        i->setActive(open);
    if (Entity* b = closeButton_.get()) {
        auto* btn = b->getComponent<Button>();
        if (btn && open) {
            btn->normalColor = {1, 1, 1, 1};
            btn->highlightedColor = {1, 0.9f, 0.45f, 1};
            btn->pressedColor = {0.8f, 0.8f, 0.8f, 1};
        }
    }
}

// The countdown stays at 0 after an advert closes, so the test for a showing advert is needed too.
bool HouseAdNetwork::closeEnabled() const {
    return showing_ && countdown_ <= 0;
}

// The button, the keys and the scenario step all close through here, so none of them can skip the
// countdown.
bool HouseAdNetwork::pressClose() {
    if (!closeEnabled())
        return false;
    closeOverlay(true);
    return true;
}

// A click leaves the advert open and only queues the event, which is dropped if the advert has
// been destroyed by then.
void HouseAdNetwork::click() {
    if (!showing_)
        return;
    std::weak_ptr<Interstitial> weak = showing_;
    later([weak] {
        if (auto a = weak.lock(); a && !a->destroyed())
            a->onAdClicked.raise();
    });
}

void HouseAdNetwork::closeOverlay(bool raiseClosed) {
    if (Entity* e = overlay_.get())
        world_.destroy(*e);
    overlay_.reset();
    closeButton_.reset();
    closeLabel_.reset();
    closeIcon_.reset();
    // Moved to a local so that showing_ is empty before the closed event is raised: a handler may
    // then show another advert at once. The local also keeps this one alive while its handlers
    // run.
    std::shared_ptr<Interstitial> ad = std::move(showing_);
    showing_.reset();
    // The game gets its input and time back at the next input phase, so the key that closed
    // the advert does not also reach it.
    releaseAsked_ = true;
    // The event comes last, after releaseAsked_ is set, so that a show() from a handler finds the
    // flag and keeps the existing hold. An advert closed by its own destroy passes false and
    // raises nothing.
    if (raiseClosed && ad)
        ad->onAdFullScreenContentClosed.raise();
}

void HouseAdNetwork::holdGame(bool on) {
    if (auto* in = world_.service<Input>()) {
        in->holdGameInput(on);
        // The listener is added once, on the first hold, and stays; between adverts it returns at
        // once.
        if (!hooked_) {
            hooked_ = true;
            inputHook_ = in->sdlEvents().add([this](const SDL_Event& e) {
                if (!showing_)
                    return;
                bool back =
                    (e.type == SDL_KEYDOWN && (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE ||
                                               e.key.keysym.scancode == SDL_SCANCODE_AC_BACK)) ||
                    (e.type == SDL_CONTROLLERBUTTONDOWN &&
                     (e.cbutton.button == SDL_CONTROLLER_BUTTON_BACK ||
                      e.cbutton.button == SDL_CONTROLLER_BUTTON_B));
                // Only noted here and acted on in pollInput. Or-ing keeps the request when other
                // events follow in the same frame.
                closeAsked_ = closeAsked_ || back;
            });
        }
    }
    if (on) {
        // Calls must alternate between on and off: a second hold in a row would overwrite the
        // saved scale with 0.
        savedTimeScale_ = world_.time().timeScale;
        world_.setTimeScale(0);
    } else {
        world_.setTimeScale(savedTimeScale_);
    }
}

// ---------------------------------------------------------------- the frame

void HouseAdNetwork::pollInput(World& world) {
    // Stands before the closing code below, so an advert closed in this pass keeps the game held
    // until the next one.
    if (releaseAsked_ && !showing_) {
        releaseAsked_ = false;
        holdGame(false);
    }
    if (showing_) {
        // Something in the game may have set the time scale since the advert opened.
        if (world.time().timeScale != 0)
            world.setTimeScale(0);
        updateCountdown(world.time().unscaledDeltaTime);
        if (closeAsked_) {
            // Done even while the countdown still runs and pressClose refuses, so the key is taken
            // from the game either way.
            if (auto* in = world.service<Input>())
                in->consumeEscape();
            pressClose();
        }
        // Asked again because pressClose may just have closed the advert. If nothing is selected
        // any more, the close button gets the selection back.
        if (showing_)
            if (auto* ui = world.service<UiSystem>(); ui && !ui->selected())
                if (Entity* b = closeButton_.get())
                    ui->select(b->getComponent<Button>());
    }
    // A press made during the countdown is dropped here and does not close the advert later.
    closeAsked_ = false;
    // Answers that came due; answers may ask for more (they wait their own frames).
    if (pending_.empty())
        return;
    // Due answers are moved out before any of them runs, because an answer may call later() and
    // change pending_. With waits of 1, 3 and 1 frames, the first and third run now in that order
    // and the second is left with 2.
    ready_.clear();
    for (size_t i = 0; i < pending_.size();)
        if (--pending_[i].frames <= 0) {
            ready_.push_back(std::move(pending_[i]));
            // The index stays put, since the next entry slides into this place.
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    for (size_t i = 0; i < ready_.size(); ++i)
        ready_[i].fn();
    // Frees what the finished answers captured, such as the game's callbacks, and keeps the
    // vector's capacity.
    ready_.clear();
}

// The result says whether the step was an advert step at all, not whether it worked; a failure
// returns true with error set.
bool HouseAdNetwork::scenarioStep(World&, const Json& s, std::string& error) {
    if (!s.contains("ads"))
        return false;
    const Json& a = s["ads"];
    if (a.is_string()) {
        std::string what = a.get<std::string>();
        if (what == "close") {
            if (!pressClose())
                error = "no advert can be closed now (none shows, or its countdown runs)";
        } else if (what == "click") {
            if (!showing_)
                error = "no advert shows to click";
            else
                click();
        } else {
            error = "\"ads\" is \"close\", \"click\" or an object of answers";
        }
        return true;
    }
    if (!a.is_object()) {
        error = "\"ads\" is \"close\", \"click\" or an object of answers";
        return true;
    }
    // Changes go to a copy, so one bad key leaves all options as they were.
    HouseAdOptions o = options_;
    for (auto it = a.begin(); it != a.end(); ++it) {
        const std::string& k = it.key();
        const Json& v = it.value();
        // A known key with a value of the wrong kind falls through to the same error as an unknown
        // key.
        if ((k == "fill" || k == "failToOpen") && v.is_boolean()) {
            (k == "fill" ? o.fill : o.failToOpen) = v.get<bool>();
        } else if (k == "frames" && v.is_number_integer() && v.get<int>() >= 1) {
            o.answerFrames = v.get<int>();
        } else if (k == "closeDelay" && v.is_number() && v.get<float>() >= 0) {
            o.closeDelay = v.get<float>();
        } else {
            error = "\"ads\": bad \"" + k +
                    "\" (fill and failToOpen are true or false, frames a whole number 1 or more, "
                    "closeDelay seconds)";
            return true;
        }
    }
    // frames counts for answers queued from now on, while fill is read when an answer falls due,
    // and failToOpen and closeDelay when an advert is shown.
    options_ = o;
    return true;
}

HouseAdNetwork& installAds(World& world, const HouseAdOptions& options) {
    auto net = std::make_unique<HouseAdNetwork>(world, options);
    // Taken before the world receives ownership; moving the pointer does not move the network, so
    // the reference holds as long as the world keeps the service. Callers get the concrete type,
    // while the game finds it as AdNetwork.
    HouseAdNetwork& ref = *net;
    world.addService<AdNetwork>(std::move(net));
    return ref;
}

} // namespace td
