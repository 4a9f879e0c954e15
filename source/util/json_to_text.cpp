/*
 * Parses JSON with jansson and walks the tree recursively, appending to one string stream. Scalars
 * end their own line, and an object starts a new one, with its members two spaces deeper. Array
 * elements get no index or indent of their own.
 */
#include "util/json_to_text.h"

#include <jansson.h>

#include <cstring>
#include <sstream>

namespace
{

void Render(std::ostringstream& out, json_t* value, int indent)
{
    const int inner = indent + 2;
    switch (json_typeof(value))
    {
    case JSON_OBJECT:
    {
        out << '\n';
        const char* key;
        json_t* member;
        json_object_foreach(value, key, member)
        {
            // "%-25s " without a cap on the key's length.
            const size_t keyLength = std::strlen(key);
            out << std::string(size_t(inner), ' ') << key;
            // A 4-character key gets 21 spaces here and one more below, so values start 26 columns
            // after the indent; longer keys than 25 push theirs right.
            if (keyLength < 25)
                out << std::string(25 - keyLength, ' ');
            out << ' ';
            Render(out, member, inner);
        }
        break;
    }
    case JSON_ARRAY:
    {
        size_t index;
        json_t* element;
        json_array_foreach(value, index, element)
        {
            Render(out, element, inner);
        }
        break;
    }
    case JSON_STRING:
        out.write(json_string_value(value), std::streamsize(json_string_length(value)));
        out << '\n';
        break;
    case JSON_INTEGER:
        out << json_integer_value(value) << '\n';
        break;
    case JSON_REAL:
        out << json_real_value(value) << '\n';
        break;
    case JSON_TRUE:
        out << "True\n";
        break;
    case JSON_FALSE:
        out << "False\n";
        break;
    case JSON_NULL:
        out << "Null\n";
        break;
    }
}

} // namespace

std::string JsonToText(const char* jsonText)
{
    if (!jsonText)
        return std::string();
    json_error_t error;
    // With no flags jansson accepts only an object or array at the top, so a bare number also
    // gives "".
    json_t* root = json_loads(jsonText, 0, &error);
    if (!root)
        return std::string();
    std::ostringstream out;
    Render(out, root, 0);
    // The walk only borrows references, so releasing the root frees the whole tree.
    json_decref(root);
    return out.str();
}
