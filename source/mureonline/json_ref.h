#pragma once
// Holds one jansson reference for a scope, so every return path gives it back.

#include <jansson.h>

struct JsonRef
{
    explicit JsonRef(json_t* value) : value(value) {}
    ~JsonRef() { json_decref(value); }
    JsonRef(const JsonRef&) = delete;
    JsonRef& operator=(const JsonRef&) = delete;
    json_t* value;
};
