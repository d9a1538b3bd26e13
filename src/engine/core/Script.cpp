/*
 * Loads, queries and rewrites key=value scripts. CScriptBase reads a file or string into trimmed
 * non-empty lines, then calls the virtual OnLinesLoaded. There CScript splits each line into a
 * key, its folded hash, a value and a field count, held in parallel vectors. A lookup copies one
 * line into currentValue and currentIndex; the Get functions read fields of that copy, and the Set
 * functions write back to the value and, while lines and keys still run parallel, to the stored
 * line. ReadScriptValue and WriteScriptValue wrap one load, one lookup and an optional save.
 */
#include "engine/core/Script.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>

// ---- CScriptBase ---------------------------------------------------------------------------------

CScriptBase::~CScriptBase() = default;

// buffer points at the file data only while ReadBuffer runs. A missing file gives null data and
// size 0, so nothing is stored and the result is E_FAIL.
HRESULT CScriptBase::LoadFromFile(const std::wstring& fullPath) {
    int32_t fileSize = 0;
    uint8_t* data = LoadFileToMemory(fullPath, &fileSize);
    buffer = data;
    size = data ? std::max(fileSize, 0) : 0;
    const HRESULT hr = ReadBuffer();
    FreeFileBuffer(data);
    buffer = nullptr;
    size = 0;
    // Runs after a failed load too, so a CScript is left with empty keys rather than those of an
    // earlier load.
    OnLinesLoaded();
    return hr;
}

HRESULT CScriptBase::LoadFromString(const std::wstring& text) {
    const std::string bytes = plat::WideToAnsi(text);
    buffer = reinterpret_cast<const uint8_t*>(bytes.data());
    size = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
    const HRESULT hr = ReadBuffer();
    buffer = nullptr;
    size = 0;
    OnLinesLoaded();
    return hr;
}

HRESULT CScriptBase::ReadBuffer() {
    // One object is loaded once; a second load starts afresh rather than mixing two files.
    lines.clear();
    lineCount = 0;
    position = 0;
    lineNumber = 1;
    std::wstring line;
    while (position < size) {
        if (ReadLine(line)) {
            lines.push_back(plat::Trim(line));
            ++lineCount;
        }
    }
    // A text of only comments, blank lines, tabs and carriage returns stores nothing and fails.
    return lineCount > 0 ? S_OK : E_FAIL;
}

// Collects one line from `position`. True when the line holds at least one character.
bool CScriptBase::ReadLine(std::wstring& out) {
    std::string bytes;
    // Blank lines do not end the call: a line feed with nothing collected yet is passed over, so
    // one call can skip several line ends before it collects text.
    while (position < size) {
        const uint8_t b = buffer[position++];
        if (b == '\t' || b == '\r') continue;
        if (b == '\n') {
            ++lineNumber;
            if (!bytes.empty()) break;
            continue;
        }
        // A comment can start anywhere, inside a value too, so "a=1 # x" gives "a=1 ", which is
        // trimmed later. The line ends even when nothing was collected, and a comment-only line
        // then returns false.
        if (b == '#' || b == ';') {
            while (position < size && buffer[position] != '\n')
                ++position;
            if (position < size) ++position;
            ++lineNumber;
            break;
        }
        bytes += static_cast<char>(b);
    }
    if (bytes.empty()) return false;
    out = plat::AnsiToWide(bytes);
    return true;
}

// The text is stored untrimmed; OnRowAdded then lets a CScript parse it as its next key.
void CScriptBase::AddRow(const std::wstring& text) {
    lines.push_back(text);
    ++lineCount;
    OnRowAdded();
}

HRESULT CScriptBase::DeleteRow() {
    LOG_ERROR(L"CScriptBase::DeleteRow() is not implemented yet!", 0);
    return S_OK;
}

void CScriptBase::Clear() {
    lines.clear();
    lineCount = 0;
}

namespace {

HRESULT WriteScriptFile(const std::wstring& fileName, const std::string& bytes) {
    if (!plat::fs::WriteFileAtomic(fileName, bytes.data(), bytes.size())) {
        LOG_ERROR(L"Cannot open file " + fileName + L" for saving!", 0);
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

// Writes the stored lines, not any parsed keys; CScript hides this with its own Save.
HRESULT CScriptBase::Save(const std::wstring& fileName) {
    std::string out;
    for (const std::wstring& line : lines) {
        out += plat::WideToAnsi(line);
        out += "\r\n";
    }
    return WriteScriptFile(fileName, out);
}

// ---- CScript ------------------------------------------------------------------------------------

CScript::~CScript() = default;

HRESULT CScript::Load(const std::wstring& fullPath) {
    return LoadFromFile(fullPath);
}

// count is one for each "=" plus one for each "," after the first "=", and the "=" signs are not
// kept. So "pos = 1, 2, 3" gives key "pos", value "1, 2, 3" and count 3, and "a=b=c" gives value
// "bc" and count 2. A line without "=" becomes a key with an empty value.
void CScript::ParseLine(const std::wstring& line) {
    std::wstring key, value;
    bool inKey = true;
    uint32_t count = 0;
    for (wchar_t c : line) {
        if (c == L'=') {
            inKey = false;
            ++count;
        } else if (inKey) {
            key += c; // a "," before the first "=" is part of the key and no field separator
        } else {
            if (c == L',') ++count;
            value += c;
        }
    }
    // "key=" would count 1 from its "="; an empty value counts 0 instead.
    if (value.empty()) count = 0;
    PushKey(plat::Trim(key));
    valueCounts.push_back(count);
    values.push_back(plat::Trim(value));
}

void CScript::OnLinesLoaded() {
    // Clears first, so a second load replaces the keys rather than appending to them; this also
    // drops the selection and the FindKeyNth resume point.
    Clear();
    for (const std::wstring& line : lines)
        ParseLine(line);
}

void CScript::OnRowAdded() {
    ParseLine(lines.back());
}

// The stored line of a key changes with its value while the lines still run parallel to the keys (after
// Clear they do not, and no other line may be overwritten).
void CScript::UpdateLine(size_t i) {
    // The line is rebuilt from the trimmed key and value, so the spacing it had around "=" is
    // lost.
    if (lines.size() == keys.size()) lines[i] = keys[i] + L"=" + values[i];
}

namespace {

// FNV-1a over the folded letters: keys that EqualsNoCase finds equal hash alike.
uint32_t FoldedKeyHash(std::wstring_view key) {
    uint32_t h = 2166136261u;
    for (wchar_t c : key) {
        h ^= static_cast<uint32_t>(plat::ToLowerChar(c));
        h *= 16777619u;
    }
    return h;
}

// Field `field` of a value: the text between its commas without quote marks, trimmed.
void FieldOf(std::wstring_view value, int field, std::wstring& out) {
    out.clear();
    int current = 0;
    for (wchar_t c : value) {
        if (c == L',') {
            ++current;
            if (current > field) break;
            continue;
        }
        if (current == field && c != L'"') out += c;
    }
    out = plat::Trim(out);
}

// Field 0 of a value as GetField reads it, without a copy when it holds no quote mark (those are dropped);
// false for one that does.
bool PlainFirstField(std::wstring_view value, std::wstring_view& out) {
    std::wstring_view f = value.substr(0, std::min(value.find(L','), value.size()));
    if (f.find(L'"') != std::wstring_view::npos) return false;
    while (!f.empty() && plat::IsSpace(f.front()))
        f.remove_prefix(1);
    while (!f.empty() && plat::IsSpace(f.back()))
        f.remove_suffix(1);
    out = f;
    return true;
}

bool SameNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && (a == b || plat::EqualsNoCase(a, b));
}

} // namespace

void CScript::PushKey(std::wstring key) {
    // The hash is taken before key is moved from; reversing the two lines would hash a moved-from
    // string.
    keyHashes.push_back(FoldedKeyHash(key));
    keys.push_back(std::move(key));
}

HRESULT CScript::FindKey(const std::wstring& key) {
    return FindKeyNth(key, 0);
}

void CScript::SelectLine(const std::wstring& key, int n, size_t i) {
    currentValue = values[i];
    currentValueCount = static_cast<int32_t>(valueCounts[i]);
    currentIndex = static_cast<int32_t>(i);
    lastKey = key;
    lastN = n;
    lastFound = i;
}

// Nothing stays selected, so a change after a failed lookup cannot land on an earlier line.
void CScript::ClearSelection() {
    currentValue.clear();
    currentValueCount = 0;
    currentIndex = -1;
}

HRESULT CScript::FindKeyNth(const std::wstring& key, int n) {
    int seen = 0;
    size_t from = 0;
    // Resume: after FindKeyNth("font", 0) found index 3, FindKeyNth("font", 1) starts at index 4
    // with one match already counted. Any other n or key counts from the top.
    if (lastN >= 0 && n == lastN + 1 && plat::EqualsNoCase(key, lastKey)) {
        seen = n;
        from = lastFound + 1;
    }
    const uint32_t hash = FoldedKeyHash(key);
    for (size_t i = from; i < keys.size(); ++i) {
        if (keyHashes[i] != hash || !plat::EqualsNoCase(keys[i], key)) continue;
        // A negative n never equals seen, so the call scans every key and fails.
        if (seen++ == n) {
            SelectLine(key, n, i);
            return S_OK;
        }
    }
    ClearSelection();
    return E_FAIL;
}

int CScript::FindKeyWithFirstField(const std::wstring& key, std::wstring_view first, int limit) {
    // A limit of 0 or less returns at once and leaves the selection as it was.
    if (limit <= 0) return limit;
    const uint32_t hash = FoldedKeyHash(key);
    std::wstring field;
    int n = 0;
    size_t last = 0;
    // Take "font" lines whose field 0 is "a", "b", "c". First "b" with limit 5 gives 1. First "c"
    // with limit 2 stops at n = 2 with the "b" line selected. First "z" with limit 5 gives -1, but
    // exactly `limit` lines with no match give `limit`.
    for (size_t i = 0; i < keys.size() && n < limit; ++i) {
        if (keyHashes[i] != hash || !SameNoCase(keys[i], key)) continue;
        std::wstring_view f;
        if (!PlainFirstField(values[i], f)) {
            FieldOf(values[i], 0, field);
            f = field;
        }
        if (SameNoCase(f, first)) {
            SelectLine(key, n, i);
            return n;
        }
        last = i;
        ++n;
    }
    if (n < limit) {
        ClearSelection();
        return -1;
    }
    // Recording n as limit - 1 lets a following FindKeyNth(key, limit) resume after this line.
    SelectLine(key, limit - 1, last);
    return limit;
}

void CScript::GetField(int field, std::wstring& out) const {
    // Reads the copy in currentValue, so after a failed lookup every field is empty.
    FieldOf(currentValue, field, out);
}

std::wstring CScript::GetString(int field) const {
    std::wstring s;
    GetField(field, s);
    return s;
}

int CScript::GetInt(int field) const {
    return plat::ParseInt(GetString(field));
}

float CScript::GetFloat(int field) const {
    return static_cast<float>(plat::ParseDouble(GetString(field)));
}

void CScript::GetVector(int first, float& x, float& y, float& z) const {
    x = GetFloat(first);
    y = GetFloat(first + 1);
    z = GetFloat(first + 2);
}

// Grows lines, valueCounts, keys and values together, so lines and keys keep the same length if
// they had it before; the key is stored untrimmed.
void CScript::AddKey(const std::wstring& key) {
    lines.push_back(key + L"=");
    valueCounts.push_back(0);
    PushKey(key);
    values.emplace_back();
    currentIndex = static_cast<int32_t>(keys.size()) - 1;
    currentValue.clear();
    currentValueCount = 0;
    ++lineCount;
}

void CScript::SetField(int field, const std::wstring& text) {
    // Nothing changes without a valid selection or for a negative field.
    if (field < 0 || currentIndex < 0 || static_cast<size_t>(currentIndex) >= keys.size()) return;
    std::wstring value = currentValue;
    // An empty value counts as one field. For padding, value "1" with field 3 becomes "1,,,",
    // which has four fields, and setting "x" then gives "1,,,x".
    size_t fields = std::count(value.begin(), value.end(), L',') + 1;
    while (fields < static_cast<size_t>(field) + 1) {
        value += L',';
        ++fields;
    }
    size_t start = 0;
    // find cannot return npos here, because the padding guarantees at least `field` commas.
    for (int commas = 0; commas < field; ++commas)
        start = value.find(L',', start) + 1;
    size_t end = value.find(L',', start);
    if (end == std::wstring::npos) end = value.size();
    value.replace(start, end - start, text);

    const size_t i = static_cast<size_t>(currentIndex);
    // Counted as commas plus one, which matches ParseLine's count for a non-empty value after a
    // single "=". Text that holds commas adds fields.
    const uint32_t count = static_cast<uint32_t>(std::count(value.begin(), value.end(), L',') + 1);
    values[i] = value;
    currentValue = value;
    UpdateLine(i);
    valueCounts[i] = count;
    currentValueCount = static_cast<int32_t>(count);
}

void CScript::SetString(int field, const std::wstring& text) {
    SetField(field, text);
}

void CScript::SetInt(int field, int value) {
    SetField(field, plat::Format(L"%d", value));
}

void CScript::SetFloat(int field, float value) {
    SetField(field, plat::Format(L"%f", value));
}

void CScript::ClearValue() {
    if (currentIndex < 0 || static_cast<size_t>(currentIndex) >= keys.size()) return;
    const size_t i = static_cast<size_t>(currentIndex);
    values[i].clear();
    valueCounts[i] = 0;
    UpdateLine(i);
    currentValue.clear();
    currentValueCount = 0;
}

void CScript::Clear() {
    keys.clear();
    keyHashes.clear();
    // lastN -1 switches off the FindKeyNth resume, since the indexes it pointed at are gone.
    lastN = -1;
    valueCounts.clear();
    values.clear();
    currentValue.clear();
    currentValueCount = 0;
    currentIndex = -1;
}

// Rebuilt from keys and values, not from the stored lines. Spacing from the loaded file is lost, a
// line that had no "=" comes back as "key=", and extra "=" signs are gone.
HRESULT CScript::Save(const std::wstring& fileName) {
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
        out += plat::WideToAnsi(keys[i]);
        out += '=';
        out += plat::WideToAnsi(values[i]);
        out += "\r\n";
    }
    return WriteScriptFile(fileName, out);
}

// ---- single values ------------------------------------------------------------------------------

std::wstring ReadScriptValue(const std::wstring& fullPath, const std::wstring& key, int n) {
    // Each call loads and parses the whole file again; a failure returns the same empty string as
    // an empty field would.
    CScript script;
    const HRESULT hr = script.Load(fullPath);
    if (Failed(hr)) {
        LOG_ERROR(L"Unable to open file: " + fullPath, hr);
        return {};
    }
    if (Failed(script.FindKeyNth(key, n))) {
        LOG_ERROR(L"Unable to acces value " + key + L" from file: " + fullPath, 0);
        return {};
    }
    return script.GetString(0);
}

HRESULT WriteScriptValue(const std::wstring& fullPath, const std::wstring& key, const std::wstring& value,
                         int n) {
    CScript script;
    const HRESULT hr = script.Load(fullPath);
    if (Failed(hr)) return LOG_ERROR(L"Unable to open file: " + fullPath, hr);
    // AddKey appends one line whatever n is. With one existing line and n = 3, the value goes on a
    // second line, not a fourth.
    if (Failed(script.FindKeyNth(key, n))) script.AddKey(key);
    script.SetField(0, value);
    // Only field 0 was replaced; the other fields of that line are written back unchanged.
    return script.Save(fullPath);
}
