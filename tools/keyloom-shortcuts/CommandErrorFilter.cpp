#include "CommandErrorFilter.h"

#include "KeyloomAgentCore/ShortcutFailureWords.h"

#include <algorithm>
#include <string_view>

namespace keyloom {

namespace {

constexpr std::string_view wordJoiner = "\u2060";

template <typename Visit>
void forEachWord(Visit visit)
{
    for (const std::string_view word : ShortcutFailureWords::missing)
        visit(word);
    for (const std::string_view word : ShortcutFailureWords::cancelled)
        visit(word);
    for (const std::string_view word : ShortcutFailureWords::refused)
        visit(word);
}

qsizetype longestWord()
{
    std::size_t longest = 0;
    forEachWord([&](std::string_view word) { longest = std::max(longest, word.size()); });
    return qsizetype(longest);
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// ASCII letter case only, on the UTF-8 bytes: the agent lower-cases the whole text, but the only
// other characters that become one of the words' letters are U+212A KELVIN SIGN ("k", in no word)
// and U+0130 (an "i" followed by a combining dot, which breaks the word).
bool startsWithWord(QByteArrayView text, qsizetype at)
{
    bool found = false;
    forEachWord([&](std::string_view word) {
        if (found || at + qsizetype(word.size()) > text.size())
            return;
        found = std::equal(word.begin(), word.end(), text.begin() + at,
                           [](char w, char c) { return w == asciiLower(c); });
    });
    return found;
}

// The first `count` bytes of `text`, a joiner after the first letter of every word that begins
// among them; a word must end inside `text` to count.
QByteArray broken(QByteArrayView text, qsizetype count)
{
    QByteArray out;
    out.reserve(count + 16);
    for (qsizetype at = 0; at < count; ++at) {
        out.append(text[at]);
        if (startsWithWord(text, at))
            out.append(wordJoiner.data(), qsizetype(wordJoiner.size()));
    }
    return out;
}

} // namespace

QByteArray CommandErrorFilter::take(QByteArrayView chunk)
{
    m_waiting.append(chunk);
    // Every word that begins before this point ends inside what has arrived.
    const qsizetype ready = std::max<qsizetype>(0, m_waiting.size() - (longestWord() - 1));
    QByteArray out = broken(m_waiting, ready);
    m_waiting.remove(0, ready);
    return out;
}

QByteArray CommandErrorFilter::finish()
{
    QByteArray out = broken(m_waiting, m_waiting.size());
    m_waiting.clear();
    return out;
}

QByteArray CommandErrorFilter::apply(QByteArrayView text)
{
    return broken(text, text.size());
}

} // namespace keyloom
