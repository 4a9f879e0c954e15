#pragma once
// A printf format checked against its arguments' types while the program is compiled. The compiler's own
// check (the format attribute) sees only a literal passed straight to a printf-like function; a format
// handed on through a template is invisible to it. PrintfFormat<Args...> is made from the literal at the
// call site, and a format whose conversions do not fit the arguments (or that is no literal) fails to
// compile there, in the call to FormatDoesNotMatchItsArguments.

#include <cstddef>
#include <type_traits>

namespace zarn::internal
{

// Reached only by a constant evaluation that found a mismatch; having no constexpr definition, it makes
// that evaluation, and so the build, fail.
void FormatDoesNotMatchItsArguments();

enum class PrintfArgKind
{
    Integer,
    Floating,
    Text,
    Pointer,
    Other,
};

struct PrintfArg
{
    PrintfArgKind kind;
    // Integers: 0 for int and anything promoted to it, 1 for long, 2 for long long. Floating: 0 for
    // double (and float), 1 for long double.
    int rank;
};

template <typename T> consteval PrintfArg DescribePrintfArg()
{
    using Bare = std::remove_cv_t<T>;
    if constexpr (std::is_enum_v<Bare>)
        return DescribePrintfArg<std::underlying_type_t<Bare>>();
    else if constexpr (std::is_same_v<Bare, long> || std::is_same_v<Bare, unsigned long>)
        return {PrintfArgKind::Integer, 1};
    else if constexpr (std::is_same_v<Bare, long long> || std::is_same_v<Bare, unsigned long long>)
        return {PrintfArgKind::Integer, 2};
    else if constexpr (std::is_integral_v<Bare>)
        return {sizeof(Bare) <= sizeof(int) ? PrintfArgKind::Integer : PrintfArgKind::Other, 0};
    else if constexpr (std::is_same_v<Bare, long double>)
        return {PrintfArgKind::Floating, 1};
    else if constexpr (std::is_floating_point_v<Bare>)
        return {PrintfArgKind::Floating, 0};
    else if constexpr (std::is_pointer_v<Bare> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Bare>>, char>)
        return {PrintfArgKind::Text, 0};
    else if constexpr (std::is_pointer_v<Bare> || std::is_null_pointer_v<Bare>)
        return {PrintfArgKind::Pointer, 0};
    else
        return {PrintfArgKind::Other, 0};
}

// Walks the format's conversions in order, each taking the next argument(s); every argument must be
// taken. "%n" is refused.
consteval void CheckPrintfFormat(const char* format, const PrintfArg* args, size_t count)
{
    size_t next = 0;
    auto take = [&](PrintfArgKind kind, int rank)
    {
        if (next >= count)
            FormatDoesNotMatchItsArguments();
        const PrintfArg arg = args[next++];
        const bool pointerForText = kind == PrintfArgKind::Pointer && arg.kind == PrintfArgKind::Text;
        if ((arg.kind != kind && !pointerForText) || arg.rank != rank)
            FormatDoesNotMatchItsArguments();
    };
    for (const char* cursor = format; *cursor != '\0'; ++cursor)
    {
        if (*cursor != '%')
            continue;
        ++cursor;
        if (*cursor == '%')
            continue;
        while (*cursor == '-' || *cursor == '+' || *cursor == ' ' || *cursor == '#' || *cursor == '0')
            ++cursor;
        if (*cursor == '*')
        {
            take(PrintfArgKind::Integer, 0);
            ++cursor;
        }
        while (*cursor >= '0' && *cursor <= '9')
            ++cursor;
        if (*cursor == '.')
        {
            ++cursor;
            if (*cursor == '*')
            {
                take(PrintfArgKind::Integer, 0);
                ++cursor;
            }
            while (*cursor >= '0' && *cursor <= '9')
                ++cursor;
        }
        int rank = 0;
        bool wide = false;
        if (*cursor == 'h')
        {
            ++cursor;
            if (*cursor == 'h')
                ++cursor;
        }
        else if (*cursor == 'l')
        {
            ++cursor;
            rank = 1;
            if (*cursor == 'l')
            {
                ++cursor;
                rank = 2;
            }
            wide = rank == 1;
        }
        else if (*cursor == 'z' || *cursor == 'j' || *cursor == 't')
        {
            ++cursor;
            rank = 1;
        }
        else if (*cursor == 'L')
        {
            ++cursor;
            rank = 1;
        }
        switch (*cursor)
        {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            take(PrintfArgKind::Integer, rank);
            break;
        case 'c':
            if (wide)
                FormatDoesNotMatchItsArguments();
            take(PrintfArgKind::Integer, 0);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            take(PrintfArgKind::Floating, *(cursor - 1) == 'L' ? 1 : 0);
            break;
        case 's':
            if (rank != 0)
                FormatDoesNotMatchItsArguments();
            take(PrintfArgKind::Text, 0);
            break;
        case 'p':
            take(PrintfArgKind::Pointer, 0);
            break;
        default:
            FormatDoesNotMatchItsArguments();
            return;
        }
    }
    if (next != count)
        FormatDoesNotMatchItsArguments();
}

template <typename... Args> struct PrintfFormat
{
    template <typename Text>
        requires std::is_convertible_v<const Text&, const char*>
    consteval PrintfFormat(const Text& format) : text(format)
    {
        if constexpr (sizeof...(Args) == 0)
            CheckPrintfFormat(text, nullptr, 0);
        else
        {
            const PrintfArg args[] = {DescribePrintfArg<Args>()...};
            CheckPrintfFormat(text, args, sizeof...(Args));
        }
    }

    const char* text;
};

} // namespace zarn::internal
