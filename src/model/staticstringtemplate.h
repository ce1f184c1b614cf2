#pragma once

#include <cstddef>
#include <utility>

// A text fixed when the program is built: N bytes (UTF-8) and a terminating zero in the
// static array `string`. Its address is what names a key or a caption in a parameter class.
template<std::size_t N, char... Bytes> struct StaticStringTemplate
{
    static_assert(sizeof...(Bytes) == N, "the length must match the bytes");
    static constexpr char string[N + 1] = {Bytes..., '\0'};
};

namespace StaticStringDetail {
template<typename Literal, std::size_t... I>
StaticStringTemplate<sizeof...(I), Literal::text()[I]...> make(std::index_sequence<I...>);
} // namespace StaticStringDetail

// Declares `Name` as the StaticStringTemplate of a string literal:
//     VELTO_STATIC_STRING(ChannelNameKey, "channel.name");
//     ChannelNameKey::string  // "channel.name"
#define VELTO_STATIC_STRING(Name, literal)                                                         \
    struct Name##_Literal                                                                          \
    {                                                                                              \
        static constexpr const char *text() { return literal; }                                    \
    };                                                                                             \
    using Name = decltype(StaticStringDetail::make<Name##_Literal>(                                \
        std::make_index_sequence<sizeof(literal) - 1>()))
