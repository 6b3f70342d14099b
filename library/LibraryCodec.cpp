/*
 * Decodes library JSON with simdjson first and hands the text to nlohmann::json when simdjson
 * refuses it. FastValue and LenientValue give both documents one interface, so the same
 * LibraryDecoding templates apply the rules to either. Both wrappers only refer into a document,
 * which is why the parser or root stays a local of the decoding function until decodeState()
 * returns. The Base64 decoder serves those templates too, through ObjectReader::base64().
 */
#include "library/LibraryCodec.hpp"

#include <simdjson.h>

#include <array>
#include <nlohmann/json.hpp>

#include "library/LibraryDecoding.hpp"
#include "library/RegularFile.hpp"

namespace quorvel {

namespace LibraryDecoding {

std::optional<QByteArray> decodeStrictBase64(std::string_view text) {
    // Built at compile time and indexed by the unsigned byte, so bytes above 127 cannot give a
    // negative index. -1 marks what is outside the alphabet.
    static constexpr std::array<signed char, 256> values = [] {
        std::array<signed char, 256> table{};
        table.fill(-1);
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return table;
    }();
    // Empty text passes and gives an empty array, not none.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') ++padding;
    // The count runs to 3 so that "A===" is told apart from valid padding and refused here.
    if (padding > 2) return std::nullopt;

    // The exact size is known beforehand: "QUI=" gives 4 / 4 * 3 - 1 = 2 bytes. The loop and the
    // tail below fill them all, so leaving them uninitialized is enough.
    QByteArray bytes(static_cast<qsizetype>(text.size() / 4 * 3 - padding), Qt::Uninitialized);
    char* out = bytes.data();
    std::uint32_t bits = 0;
    int count = 0;
    const std::size_t digits = text.size() - padding;
    for (std::size_t i = 0; i < digits; ++i) {
        const signed char value = values[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;  // outside the alphabet, or padding before the end
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        // Four digits of 6 bits make 24 bits, which are three bytes. A remainder of one digit
        // cannot occur: the length is a multiple of 4 and at most two signs are padding.
        if (++count == 4) {
            *out++ = static_cast<char>(bits >> 16);
            *out++ = static_cast<char>(bits >> 8);
            *out++ = static_cast<char>(bits);
            bits = 0;
            count = 0;
        }
    }
    // The last group's unused low bits are dropped, as every Base64 reader does.
    if (count == 3) {
        *out++ = static_cast<char>(bits >> 10);
        *out++ = static_cast<char>(bits >> 2);
    } else if (count == 2) {
        *out++ = static_cast<char>(bits >> 4);
    }
    // For "QUI=" the digits 16, 20 and 8 gather to 66824; shifting by 10 and by 2 leaves the bytes
    // 65 and 66, "AB".
    return bytes;
}

}  // namespace LibraryDecoding

namespace {

using LibraryDecoding::JsonKind;

// A value of the fast parser's document.
class FastValue {
public:
    FastValue() = default;
    explicit FastValue(simdjson::dom::element element) : element_(element) {}

    JsonKind kind() const {
        switch (element_.type()) {
            case simdjson::dom::element_type::ARRAY:
                return JsonKind::array;
            case simdjson::dom::element_type::OBJECT:
                return JsonKind::object;
            // simdjson reports an integer as INT64 whenever it fits and as UINT64 only above that
            // range.
            case simdjson::dom::element_type::INT64:
                return JsonKind::signedInteger;
            case simdjson::dom::element_type::UINT64:
                return JsonKind::unsignedInteger;
            case simdjson::dom::element_type::DOUBLE:
                return JsonKind::floating;
            case simdjson::dom::element_type::STRING:
                return JsonKind::string;
            case simdjson::dom::element_type::BOOL:
                return JsonKind::boolean;
            case simdjson::dom::element_type::NULL_VALUE:
                return JsonKind::null;
        }
        return JsonKind::null;
    }
    // The kind was checked before each of these, so the conversions cannot fail. Each result is
    // copied out of the parser's result object before that object ends.
    std::string_view text() const { return read<std::string_view>(&simdjson::dom::element::get_string); }
    bool boolean() const { return read<bool>(&simdjson::dom::element::get_bool); }
    // Integer kinds reach this too, since ObjectReader::number() lets them through; get_double
    // converts them.
    double number() const { return read<double>(&simdjson::dom::element::get_double); }
    std::int64_t signedInteger() const { return read<std::int64_t>(&simdjson::dom::element::get_int64); }
    std::uint64_t unsignedInteger() const { return read<std::uint64_t>(&simdjson::dom::element::get_uint64); }
    // simdjson's array size stops counting at 0xFFFFFF. The decoding templates use it only to
    // reserve room, so a low value costs no elements.
    std::size_t size() const { return read<simdjson::dom::array>(&simdjson::dom::element::get_array).size(); }

    template <class F>
    void forEachElement(F&& f) const {
        const auto array = read<simdjson::dom::array>(&simdjson::dom::element::get_array);
        for (simdjson::dom::element element : array) f(FastValue(element));
    }
    template <class F>
    void forEachMember(F&& f) const {
        // Members come in document order with repeated keys included; ObjectReader keeps the last
        // one.
        const auto object = read<simdjson::dom::object>(&simdjson::dom::element::get_object);
        for (simdjson::dom::key_value_pair member : object) f(member.key, FastValue(member.value));
    }

private:
    template <class T, class Getter>
    T read(Getter getter) const {
        // `getter` is a pointer to one of the element's typed getters; T must be the type its
        // result holds.
        T value{};
        if ((element_.*getter)().get(value) != simdjson::SUCCESS)
            LibraryDecoding::failReading("", "значение не того типа");
        return value;
    }

    simdjson::dom::element element_;
};

// A value of the lenient parser's document.
class LenientValue {
public:
    using Json = nlohmann::json;

    LenientValue() = default;
    // Keeps a pointer, not a copy, so the JSON value must outlive this object and the views text()
    // gives.
    explicit LenientValue(const Json& json) : json_(&json) {}

    JsonKind kind() const {
        switch (json_->type()) {
            case Json::value_t::array:
                return JsonKind::array;
            case Json::value_t::object:
                return JsonKind::object;
            case Json::value_t::number_integer:
                return JsonKind::signedInteger;
            // nlohmann::json reports each parsed non-negative integer as unsigned, so 5 is
            // unsignedInteger here but signedInteger in FastValue. ObjectReader::integer() accepts
            // both and gives the same result.
            case Json::value_t::number_unsigned:
                return JsonKind::unsignedInteger;
            case Json::value_t::number_float:
                return JsonKind::floating;
            case Json::value_t::string:
                return JsonKind::string;
            case Json::value_t::boolean:
                return JsonKind::boolean;
            default:
                return JsonKind::null;
        }
    }
    std::string_view text() const { return json_->get_ref<const std::string&>(); }
    bool boolean() const { return json_->get<bool>(); }
    double number() const { return json_->get<double>(); }
    std::int64_t signedInteger() const { return json_->get<std::int64_t>(); }
    std::uint64_t unsignedInteger() const { return json_->get<std::uint64_t>(); }
    std::size_t size() const { return json_->size(); }

    template <class F>
    void forEachElement(F&& f) const {
        for (const Json& element : *json_) f(LenientValue(element));
    }
    template <class F>
    void forEachMember(F&& f) const {
        // The parser has already folded repeated keys into the last value, so the outcome matches
        // FastValue, though members come in key order.
        for (const auto& [key, value] : json_->get_ref<const Json::object_t&>()) f(key, LenientValue(value));
    }

private:
    const Json* json_ = nullptr;
};

// The fast parser refuses a few texts that JSON readers commonly accept (a byte order mark, integers
// beyond 64 bits); those, and every text that is no JSON at all, go through the lenient parser, which
// also names the byte where the text goes wrong.
LibraryState decodeLeniently(std::string_view bytes) {
    using Json = nlohmann::json;
    Json root;
    try {
        // The parse_error handler must stay ahead of the one for its base class, or the byte
        // position would be lost.
        root = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error& error) {
        LibraryDecoding::failReading("", "не JSON, байт " + std::to_string(error.byte));
    } catch (const Json::exception&) {
        // A number beyond the range of a double.
        LibraryDecoding::failReading("", "число вне допустимого диапазона");
    }
    // Outside the try block, as it reports rule violations through failReading() itself. `root`
    // must live until this returns.
    return LibraryDecoding::decodeState(LenientValue(root));
}

}  // namespace

LibraryState LibraryCodec::decode(std::string_view bytes) {
    simdjson::dom::parser parser;
    // simdjson reads some bytes past the end of its input; this copy adds the room that a plain
    // view does not promise.
    const simdjson::padded_string padded(bytes);
    simdjson::dom::element root;
    // Any parser error leads to the second parser, which starts again from the original bytes and
    // either succeeds or throws.
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) return decodeLeniently(bytes);
    return LibraryDecoding::decodeState(FastValue(root));
}

// decodeFileContent() parses in place, so the room behind a file's content must cover the bytes
// simdjson may read past its end.
static_assert(RegularFile::readAhead >= simdjson::SIMDJSON_PADDING);

LibraryState LibraryCodec::decodeFileContent(const RegularFile::Content& content) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // `false` tells simdjson not to make a padded copy of its own, which relies on the assertion
    // above.
    if (parser.parse(content.data(), content.size(), false).get(root) != simdjson::SUCCESS)
        return decodeLeniently(content.view());
    return LibraryDecoding::decodeState(FastValue(root));
}

}  // namespace quorvel
