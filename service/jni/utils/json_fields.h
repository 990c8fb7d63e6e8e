#pragma once

#include <json/json.h>

#include <string>

// Readers for the values of an OrderMessage. Each returns false for a type
// the protocol does not allow, so that the caller can reject the command;
// none of them lets jsoncpp throw.

// A switch: a boolean or a number (non-zero is true); null reads as false.
bool toSwitch(const Json::Value &value, bool &out);
// An integer: also a boolean (true is 1) or a number cut towards zero; null reads as 0.
bool toInteger(const Json::Value &value, int &out);
// A number: also a boolean; null reads as 0.
bool toNumber(const Json::Value &value, double &out);
// A text: null reads as the empty text.
bool toText(const Json::Value &value, std::string &out);

// The group's member under key, when present and not null; otherwise out keeps its value.
bool readSwitch(const Json::Value &group, const char *key, bool &out);

// The index of the closing quote of the JSON string whose opening quote is at
// pos (escapes skipped), or the text's size while the string is unfinished.
size_t jsonStringEnd(const std::string &text, size_t pos);

// Parses the first JSON value of an OrderMessage text (comments allowed,
// anything after the value ignored). False unless it is an object.
bool parseOrderMessage(const std::string &text, Json::Value &root);
