/*
 * Converts loosely typed JSON values into plain C++ ones by testing the type before calling
 * jsoncpp's as-methods, which throw on types they cannot convert. A rejected value leaves the
 * output untouched. toInteger goes through toNumber and readSwitch through toSwitch, so each pair
 * accepts the same types; jsonStringEnd scans raw text and needs no parsed value.
 */
#include "json_fields.h"

#include <climits>
#include <memory>
#include <cmath>

bool toSwitch(const Json::Value &value, bool &out)
{
    if (value.isNull()) {
        out = false;
        return true;
    }
    if (value.isBool()) {
        out = value.asBool();
        return true;
    }
    if (value.isNumeric()) {
        out = value.asDouble() != 0.0;
        return true;
    }
    return false;
}

bool toInteger(const Json::Value &value, int &out)
{
    double number = 0.0;
    if (!toNumber(value, number))
        return false;
    // Truncating first lets 2147483647.9 pass as 2147483647, while 2147483648 fails. The range
    // check must precede the cast, which is undefined for values outside int.
    const double truncated = std::trunc(number);
    if (!std::isfinite(truncated) || truncated < INT_MIN || truncated > INT_MAX)
        return false;
    out = static_cast<int>(truncated);
    return true;
}

bool toNumber(const Json::Value &value, double &out)
{
    if (value.isNull()) {
        out = 0.0;
        return true;
    }
    if (value.isBool()) {
        out = value.asBool() ? 1.0 : 0.0;
        return true;
    }
    if (value.isNumeric()) {
        out = value.asDouble();
        return true;
    }
    return false;
}

bool toText(const Json::Value &value, std::string &out)
{
    if (value.isNull()) {
        out.clear();
        return true;
    }
    if (value.isString()) {
        out = value.asString();
        return true;
    }
    return false;
}

bool readSwitch(const Json::Value &group, const char *key, bool &out)
{
    // A missing key yields jsoncpp's null value; group itself must be an object or null for this
    // lookup.
    const Json::Value &member = group[key];
    return member.isNull() || toSwitch(member, out);
}

size_t jsonStringEnd(const std::string &text, size_t pos)
{
    for (size_t i = pos + 1; i < text.size(); ++i) {
        // In "a\"b" the backslash at index 2 skips the quote at 3, so 5 is returned.
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return text.size();
}

bool parseOrderMessage(const std::string &text, Json::Value &root)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["failIfExtra"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    try {
        // Too deep a nesting makes the reader throw rather than fail.
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors) || !parsed.isObject())
            return false;
    } catch (const Json::Exception &) {
        return false;
    }
    root = std::move(parsed);
    return true;
}
