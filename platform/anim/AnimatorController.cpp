/*
 * Turns animation controller JSON into an AnimatorController whose parts refer to each other by
 * vector index, and reads track values back out of keyframes. parseAnimatorController parses the
 * text and hands the tree to build, which reads parameters, clips, states, entry and transitions
 * in that order, because states look up clips, and entry and transitions look up states and
 * parameters. The helpers below build take a `where` string that grows on the way down, so an
 * error thrown deep inside already says which clip, track and key it means. A ParseError ends
 * there: parseAnimatorController turns it into a null result and an error text.
 */
#include "platform/anim/AnimatorController.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/core/JsonText.h"
#include "platform/core/Reflect.h"
#include "platform/core/Registry.h"

namespace td {

using Json = nlohmann::json;

namespace {

// Carries a finished message that already starts with the label. Being a type apart from
// Json::exception lets parseAnimatorController copy this text as it is and put the label only in
// front of the library's own messages.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes a misspelt key an error instead of silently leaving a default in place. `j` must be an
// object, which the callers check first, since items() on an array would offer its indices as
// keys.
void onlyKeys(const Json& j, std::initializer_list<const char*> allowed, const std::string& where) {
    for (auto& [k, v] : j.items()) {
        // Accepted in each object that is checked here, so assets can carry notes. The maps of
        // parameters, clips and states are not checked, so there "comment" is a name like others.
        bool ok = k == "comment";
        for (const char* a : allowed)
            ok = ok || k == a;
        if (!ok)
            throw ParseError(where + ": unknown key '" + k + "'");
    }
}

// The fallback stands in for a missing key only; a key that is present must get through jsonFloat.
// Its FieldError is rethrown as ParseError, which parseAnimatorController catches, with the place
// and key added.
float number(const Json& j, const char* key, float fallback, const std::string& where) {
    if (!j.contains(key))
        return fallback;
    try {
        return jsonFloat(j[key]);
    } catch (const FieldError& e) {
        throw ParseError(where + ": \"" + key + "\": " + e.what());
    }
}

bool flag(const Json& j, const char* key, bool fallback, const std::string& where) {
    if (!j.contains(key))
        return fallback;
    // No conversion takes place: 0, 1 or "true" in quotes is refused.
    if (!j[key].is_boolean())
        throw ParseError(where + ": \"" + key + "\" must be true or false");
    return j[key].get<bool>();
}

// There is no fallback, so a missing key is an error; callers with an optional string test
// contains first. An empty string passes, and a caller that needs a real name has to check for it,
// as parseEvent does.
std::string text(const Json& j, const char* key, const std::string& where) {
    if (!j.contains(key) || !j[key].is_string())
        throw ParseError(where + ": \"" + key + "\" must be a string");
    return j[key].get<std::string>();
}

/// Child paths are relative names joined with '/'; "" is the animator's own entity.
void checkPath(const std::string& p, const std::string& where) {
    // Must come before the tests below, because front() and back() are undefined on an empty
    // string.
    if (p.empty())
        return;
    // These three cases would give an empty child name: "a/b" passes, while "/a", "a/" and "a//b"
    // fail.
    if (p.front() == '/' || p.back() == '/' || p.find("//") != std::string::npos)
        throw ParseError(where + ": bad path '" + p +
                         "' (child names joined with '/', relative to the animator)");
}

// Takes a short form, "bool", or a long one, {"type": "bool", "default": true}. Both leave the
// kind's name in `type`, so one chain handles them; the short form keeps the defaults of
// AnimParam.
AnimParam parseParam(const std::string& name, const Json& j, const std::string& where) {
    AnimParam p;
    p.name = name;
    std::string type;
    if (j.is_string()) {
        type = j.get<std::string>();
    } else if (j.is_object()) {
        onlyKeys(j, {"type", "default"}, where);
        type = text(j, "type", where);
    } else {
        throw ParseError(where + ": expected \"trigger\", \"bool\", \"float\" or "
                                 "{\"type\": ..., \"default\": ...}");
    }
    if (type == "trigger") {
        p.kind = AnimParamKind::Trigger;
        // Refused rather than ignored, so that nobody expects a trigger to start out set.
        if (j.is_object() && j.contains("default"))
            throw ParseError(where + ": a trigger has no default (it starts unset)");
    } else if (type == "bool") {
        p.kind = AnimParamKind::Bool;
        if (j.is_object())
            p.boolValue = flag(j, "default", false, where);
    } else if (type == "float") {
        p.kind = AnimParamKind::Float;
        if (j.is_object())
            p.floatValue = number(j, "default", 0, where);
    } else {
        throw ParseError(where + ": unknown parameter type '" + type +
                         "' (trigger, bool or float)");
    }
    return p;
}

// Reads one key's value. The size test also keeps the loop inside the four floats of `v`, and only
// a colour may fill the last of them.
Vec4 parseValue(const Json& j, TrackProperty prop, const std::string& where) {
    const size_t minN = 3;
    size_t maxN = prop == TrackProperty::Color ? 4 : 3;
    const char* what = prop == TrackProperty::Color      ? "[r, g, b] or [r, g, b, a]"
                       : prop == TrackProperty::Rotation ? "[x, y, z] in degrees"
                                                         : "[x, y, z]";
    if (!j.is_array() || j.size() < minN || j.size() > maxN)
        throw ParseError(where + ": expected " + what);
    // The last component starts at 1, so a colour without alpha is opaque: [1, 0.5, 0] becomes {1,
    // 0.5, 0, 1}. Position, rotation and scale leave it at 1 in each key.
    float v[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number())
            throw ParseError(where + ": expected " + what);
        try {
            v[i] = jsonFloat(j[i]);
        } catch (const FieldError& e) {
            throw ParseError(where + ": item " + std::to_string(i) + ": " + e.what());
        }
    }
    return {v[0], v[1], v[2], v[3]};
}

// The result has at least one key, and its times are not negative and do not decrease. parseClip
// relies on this when it takes keys.back() as the track's end, and so does the binary search in
// AnimTrack::sample.
AnimTrack parseTrack(const Json& j, const std::string& where) {
    if (!j.is_object())
        throw ParseError(where + ": a track is an object with \"path\", \"property\" and \"keys\"");
    onlyKeys(j, {"path", "property", "interpolation", "relative", "optional", "keys"}, where);
    AnimTrack t;
    t.path = j.contains("path") ? text(j, "path", where) : std::string();
    checkPath(t.path, where);
    // Read before the keys, because parseValue needs the property to know how many numbers a value
    // may have.
    std::string prop = text(j, "property", where);
    if (prop == "position")
        t.property = TrackProperty::Position;
    else if (prop == "rotation")
        t.property = TrackProperty::Rotation;
    else if (prop == "scale")
        t.property = TrackProperty::Scale;
    else if (prop == "color" || prop == "colour")
        t.property = TrackProperty::Color;
    else
        throw ParseError(where + ": unknown property '" + prop +
                         "' (position, rotation, scale or color)");
    if (j.contains("interpolation")) {
        std::string mode = text(j, "interpolation", where);
        if (mode == "step")
            t.step = true;
        else if (mode != "linear")
            throw ParseError(where + ": interpolation is \"linear\" or \"step\"");
    }
    t.relative = flag(j, "relative", false, where);
    t.optional = flag(j, "optional", false, where);
    if (!j.contains("keys") || !j["keys"].is_array() || j["keys"].empty())
        throw ParseError(where +
                         ": \"keys\" must be a list of [time, value] with at least one key");
    // Lies below the lowest time accepted, so the first key passes the order test.
    float last = -1;
    for (size_t i = 0; i < j["keys"].size(); ++i) {
        const Json& k = j["keys"][i];
        std::string kw = where + ": key " + std::to_string(i);
        // The shape is tested before k[0] and k[1] are used, since indexing a const array past its
        // end is undefined in this library.
        if (!k.is_array() || k.size() != 2 || !k[0].is_number())
            throw ParseError(kw + ": expected [time, value]");
        float time;
        try {
            time = jsonFloat(k[0]);
        } catch (const FieldError& e) {
            throw ParseError(kw + ": time: " + e.what());
        }
        if (time < 0)
            throw ParseError(kw + ": time is negative");
        // Equal times are allowed and make a jump: with keys at 0, 1, 1 and 2, sampling at 1 gives
        // the second of the pair, and times just below 1 blend towards the first.
        if (time < last)
            throw ParseError(kw + ": keys must be in time order");
        last = time;
        t.keys.push_back({time, parseValue(k[1], t.property, kw)});
    }
    return t;
}

AnimEvent parseEvent(const Json& j, const std::string& where) {
    if (!j.is_object())
        throw ParseError(where + ": an event is {\"time\": seconds, \"call\": \"Operation\"}");
    onlyKeys(j, {"time", "call", "arg"}, where);
    AnimEvent e;
    // Tested here because number() would quietly turn a missing time into 0 and fire the event at
    // the clip's start.
    if (!j.contains("time"))
        throw ParseError(where + ": \"time\" is missing");
    e.time = number(j, "time", 0, where);
    if (e.time < 0)
        throw ParseError(where + ": time is negative");
    e.method = text(j, "call", where);
    if (e.method.empty())
        throw ParseError(where + ": \"call\" names no operation");
    if (j.contains("arg")) {
        // An event without an argument leaves the key out, and `arg` then keeps its default;
        // writing null is not another way to say so.
        if (j["arg"].is_null())
            throw ParseError(where + ": \"arg\" is a number, true/false or a string");
        try {
            e.arg = jsonArg(j["arg"]);
        } catch (const FieldError& err) {
            throw ParseError(where + ": \"arg\": " + err.what());
        }
    }
    return e;
}

// While it reads tracks and events, `end` collects the latest time found in them. That becomes the
// length when none is written, and otherwise the limit the written length must reach.
AnimClip parseClip(const std::string& name, const Json& j, const std::string& where) {
    if (!j.is_object())
        throw ParseError(where + ": a clip is an object with \"tracks\" and \"events\"");
    onlyKeys(j, {"length", "tracks", "events"}, where);
    AnimClip c;
    c.name = name;
    float end = 0;
    if (j.contains("tracks")) {
        if (!j["tracks"].is_array())
            throw ParseError(where + ": \"tracks\" must be a list");
        for (size_t i = 0; i < j["tracks"].size(); ++i) {
            c.tracks.push_back(parseTrack(j["tracks"][i], where + ": track " + std::to_string(i)));
            // The last key is the latest one, as parseTrack has enforced time order and at least
            // one key.
            end = std::max(end, c.tracks.back().keys.back().time);
        }
    }
    if (j.contains("events")) {
        if (!j["events"].is_array())
            throw ParseError(where + ": \"events\" must be a list");
        for (size_t i = 0; i < j["events"].size(); ++i) {
            c.events.push_back(parseEvent(j["events"][i], where + ": event " + std::to_string(i)));
            end = std::max(end, c.events.back().time);
        }
        // Events, unlike keys, may be listed out of time order in the file.
        std::stable_sort(c.events.begin(), c.events.end(),
                         [](const AnimEvent& a, const AnimEvent& b) { return a.time < b.time; });
    }
    // With a last key at 0.5 and an event at 0.8 the clip lasts 0.8 s. A clip with neither gets
    // length 0.
    c.length = end;
    if (j.contains("length")) {
        c.length = number(j, "length", 0, where);
        if (c.length < 0)
            throw ParseError(where + ": length is negative");
        // The small slack absorbs rounding when a key sits right at the end. A longer length is
        // fine: with a last key at 1 and a length of 1.5, sampling holds that key for the
        // remaining half second.
        if (end > c.length + 1e-6f)
            throw ParseError(where + ": a key or event at " + std::to_string(end) +
                             " s lies past the clip's length of " + std::to_string(c.length) +
                             " s");
    }
    return c;
}

// Gives -1 for an unknown name. In AnimState::clip that same value means a state without a clip,
// so build has to reject it before it is taken for one.
int indexOf(const std::vector<AnimClip>& clips, const std::string& n) {
    for (size_t i = 0; i < clips.size(); ++i)
        if (clips[i].name == n)
            return static_cast<int>(i);
    return -1;
}

// The key that is present picks the kind, and onlyKeys then refuses mixtures such as "trigger"
// beside "bool". The controller's params must be filled already, because names are resolved to
// indices here.
AnimCondition parseCondition(const AnimatorController& c, const Json& j, const std::string& where) {
    if (!j.is_object())
        throw ParseError(where + ": expected {\"trigger\": name}, {\"bool\": name, \"is\": "
                                 "true/false} or {\"float\": name, \"greater\"/\"less\": number}");
    AnimCondition cond;
    // Resolves the name to an index and also checks the declared kind, so a stored condition
    // cannot test a bool as a float.
    auto param = [&](const char* key, AnimParamKind kind, const char* kindName) {
        std::string n = text(j, key, where);
        int p = c.findParam(n);
        if (p < 0)
            throw ParseError(where + ": unknown parameter '" + n + "'");
        if (c.params[static_cast<size_t>(p)].kind != kind)
            throw ParseError(where + ": parameter '" + n + "' is not a " + kindName);
        return p;
    };
    if (j.contains("trigger")) {
        onlyKeys(j, {"trigger"}, where);
        cond.param = param("trigger", AnimParamKind::Trigger, "trigger");
        cond.kind = ConditionKind::Trigger;
    } else if (j.contains("bool")) {
        onlyKeys(j, {"bool", "is"}, where);
        cond.param = param("bool", AnimParamKind::Bool, "bool");
        // {"bool": "open"} means the same as {"bool": "open", "is": true}; with false it becomes
        // BoolFalse.
        cond.kind = flag(j, "is", true, where) ? ConditionKind::BoolTrue : ConditionKind::BoolFalse;
    } else if (j.contains("float")) {
        onlyKeys(j, {"float", "greater", "less"}, where);
        cond.param = param("float", AnimParamKind::Float, "float");
        // The two tests are equal when both keys are there or neither is, and both cases are
        // errors.
        if (j.contains("greater") == j.contains("less"))
            throw ParseError(where + ": a float condition has one of \"greater\" or \"less\"");
        cond.kind = j.contains("greater") ? ConditionKind::FloatGreater : ConditionKind::FloatLess;
        cond.threshold =
            number(j, cond.kind == ConditionKind::FloatGreater ? "greater" : "less", 0, where);
    } else {
        throw ParseError(where + ": a condition names a \"trigger\", \"bool\" or \"float\"");
    }
    return cond;
}

// Throws on the first problem found, and the half-filled controller is then freed with its
// shared_ptr. The controller is open to changes here and becomes const when
// parseAnimatorController returns it.
std::shared_ptr<AnimatorController> build(const Json& doc, std::string name,
                                          const std::string& label) {
    if (!doc.is_object())
        throw ParseError(label + ": a controller is an object with \"states\"");
    onlyKeys(doc, {"parameters", "entry", "states", "transitions", "clips"}, label);
    auto c = std::make_shared<AnimatorController>();
    c->name = std::move(name);
    c->file = label;

    if (doc.contains("parameters")) {
        if (!doc["parameters"].is_object())
            throw ParseError(label + ": \"parameters\" must be an object of name: type");
        // The library keeps object members sorted by key, so parameters, and clips and states
        // below, are stored in name order and not in file order. Names are unique within each
        // vector for the same reason.
        for (auto& [k, v] : doc["parameters"].items())
            c->params.push_back(parseParam(k, v, label + ": parameter '" + k + "'"));
    }
    if (doc.contains("clips")) {
        if (!doc["clips"].is_object())
            throw ParseError(label + ": \"clips\" must be an object of name: clip");
        for (auto& [k, v] : doc["clips"].items())
            c->clips.push_back(parseClip(k, v, label + ": clip '" + k + "'"));
    }
    if (!doc.contains("states") || !doc["states"].is_object() || doc["states"].empty())
        throw ParseError(label + ": \"states\" must be an object with at least one state");
    for (auto& [k, v] : doc["states"].items()) {
        std::string where = label + ": state '" + k + "'";
        // A transition's "from" uses this word for index -1, so a state of that name could not be
        // told apart as a source.
        if (k == "any")
            throw ParseError(where + ": \"any\" is reserved for transitions from every state");
        if (!v.is_object())
            throw ParseError(where + ": a state is an object like {\"clip\": name}");
        onlyKeys(v, {"clip", "loop", "speed"}, where);
        AnimState s;
        s.name = k;
        // Without "clip" the index stays -1, and the state holds the pose.
        if (v.contains("clip")) {
            std::string clip = text(v, "clip", where);
            s.clip = indexOf(c->clips, clip);
            if (s.clip < 0)
                throw ParseError(where + ": unknown clip '" + clip + "'");
        }
        s.loop = flag(v, "loop", true, where);
        s.speed = number(v, "speed", 1, where);
        // Zero is accepted.
        if (s.speed < 0)
            throw ParseError(where + ": speed is negative");
        c->states.push_back(std::move(s));
    }
    if (doc.contains("entry")) {
        if (!doc["entry"].is_string())
            throw ParseError(label + ": \"entry\" must be a state name");
        c->entry = c->findState(doc["entry"].get<std::string>());
        if (c->entry < 0)
            throw ParseError(label + ": entry: unknown state '" + doc["entry"].get<std::string>() +
                             "'");
    } else if (c->states.size() > 1) {
        // With one state the default index 0 is right. With more, the states are in name order, so
        // index 0 says nothing about which one the file lists first.
        throw ParseError(label + ": \"entry\" is missing (which state plays first?)");
    }

    if (doc.contains("transitions")) {
        if (!doc["transitions"].is_array())
            throw ParseError(label + ": \"transitions\" must be a list");
        // Transitions with a named source wait here so that the "any" ones come first. A->B,
        // any->C, B->A in the file is stored as any->C, A->B, B->A.
        std::vector<AnimTransition> own;
        for (size_t i = 0; i < doc["transitions"].size(); ++i) {
            const Json& t = doc["transitions"][i];
            std::string where = label + ": transition " + std::to_string(i);
            if (!t.is_object())
                throw ParseError(where + ": a transition is {\"from\", \"to\", \"conditions\"}");
            onlyKeys(t, {"from", "to", "conditions", "exitTime", "duration"}, where);
            AnimTransition tr;
            std::string from = text(t, "from", where);
            std::string to = text(t, "to", where);
            where += " (" + from + " -> " + to + ")";
            // Both "any" and an unknown name end up as -1, so the next test looks at the text as
            // well as the index.
            tr.from = from == "any" ? -1 : c->findState(from);
            if (from != "any" && tr.from < 0)
                throw ParseError(where + ": unknown state '" + from + "'");
            // "any" fails here as a target, since no state can bear that name.
            tr.to = c->findState(to);
            if (tr.to < 0)
                throw ParseError(where + ": unknown state '" + to + "'");
            if (t.contains("conditions")) {
                if (!t["conditions"].is_array())
                    throw ParseError(where + ": \"conditions\" must be a list");
                for (size_t k = 0; k < t["conditions"].size(); ++k)
                    tr.conditions.push_back(parseCondition(
                        *c, t["conditions"][k], where + ": condition " + std::to_string(k)));
            }
            if (t.contains("exitTime")) {
                tr.exitTime = number(t, "exitTime", 0, where);
                // A negative value stands for "no exit time" in the struct, so a written one would
                // be read as absent.
                if (tr.exitTime < 0)
                    throw ParseError(where + ": exitTime is negative");
            }
            tr.duration = number(t, "duration", 0, where);
            if (tr.duration < 0)
                throw ParseError(where + ": duration is negative");
            // It would fire every frame and never let the state play.
            if (tr.conditions.empty() && tr.exitTime < 0)
                throw ParseError(where + ": needs conditions or an exitTime");
            if (tr.from == -1)
                c->transitions.push_back(std::move(tr));
            else
                own.push_back(std::move(tr));
        }
        for (auto& tr : own)
            c->transitions.push_back(std::move(tr));
    }
    return c;
}

} // namespace

// Clamps outside the keys and otherwise finds the segment around `t` by binary search, which needs
// the keys in time order.
Vec4 AnimTrack::sample(float t) const {
    if (keys.empty())
        return {};
    if (t <= keys.front().time)
        return keys.front().value;
    if (t >= keys.back().time)
        return keys.back().value;
    // First key after t; the one before it starts the segment.
    auto hi = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float v, const Keyframe& k) { return v < k.time; });
    // The two returns above leave `t` strictly between the first and last key times, so `hi` is
    // neither begin nor end, and both iterators can be read.
    auto lo = hi - 1;
    if (step)
        return lo->value;
    float span = hi->time - lo->time;
    // Keys at 1 and 3 sampled at 1.5 give u = 0.25, so x going from 10 to 20 comes out as 12.5.
    float u = span > 0 ? (t - lo->time) / span : 1.0f;
    const Vec4& a = lo->value;
    const Vec4& b = hi->value;
    // Rotations are blended as plain degrees for each axis, not along the shorter turn: halfway
    // from 350 to 10 is 180.
    return {lerp(a.x, b.x, u), lerp(a.y, b.y, u), lerp(a.z, b.z, u), lerp(a.w, b.w, u)};
}

// Returns -1 when nothing matches, so test the sign before casting the result to an unsigned
// index.
int AnimatorController::findParam(std::string_view n) const {
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].name == n)
            return static_cast<int>(i);
    return -1;
}

// Matches the exact name, with -1 for none. "any" also gives -1, as build admits no such state.
int AnimatorController::findState(std::string_view n) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == n)
            return static_cast<int>(i);
    return -1;
}

// On success `error` is left as it was, so callers should judge by the returned pointer.
std::shared_ptr<const AnimatorController> parseAnimatorController(std::string_view textIn,
                                                                  std::string name,
                                                                  const std::string& label,
                                                                  std::string& error) {
    Json doc;
    try {
        doc = Json::parse(textIn.begin(), textIn.end(), nullptr, true, true);
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        // Cuts off the library's bracketed exception tag by keeping the message from "parse error"
        // on; if that phrase is absent, the whole message is used.
        auto at = what.find("parse error");
        // The library counts bytes from 1 and textPosition is given an offset from 0, so byte 5
        // becomes 4. The test keeps a byte of 0 from wrapping round to a huge number.
        error = label + ": malformed JSON at " + textPosition(textIn, e.byte > 0 ? e.byte - 1 : 0) +
                ": " + (at == std::string::npos ? what : what.substr(at));
        return nullptr;
    }
    try {
        return build(doc, std::move(name), label);
    } catch (const ParseError& e) {
        error = e.what();
    } catch (const Json::exception& e) {
        // Covers library errors raised while build walks the tree; they lack the label, so it is
        // added here.
        error = label + ": " + e.what();
    }
    return nullptr;
}

} // namespace td
