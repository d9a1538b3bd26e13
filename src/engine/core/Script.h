// Key=value data scripts: the render-effect list and effect files, the font definitions and the window
// and screen layouts.
//
// Text format: a line ends at a line feed; tab and carriage-return bytes are dropped wherever they stand;
// "#" or ";" starts a comment to the end of its line (the text before it stays); empty lines are skipped
// and the others trimmed. A text that gives no line at all does not load.
//
// Line syntax: the key is the text before the first "=" (a "," there belongs to the key); the value is
// the rest with every further "=" removed, split into fields at every "," (no quoting: double quotes
// are dropped when a field is read). Keys compare ignoring case.
//
// A script object is a short-lived local: construct, load once, query (and change), save, destroy.
#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <string>
#include <vector>

class CScriptBase {
public:
    CScriptBase() = default;
    virtual ~CScriptBase();
    CScriptBase(const CScriptBase&) = delete;
    CScriptBase& operator=(const CScriptBase&) = delete;

    // Reads the file through the data-file access and stores its lines. 0, or E_FAIL when nothing was
    // stored (a missing file included).
    HRESULT LoadFromFile(const std::wstring& fullPath);
    // The text is converted to the data's ANSI code page and read as a file would be.
    HRESULT LoadFromString(const std::wstring& text);

    void AddRow(const std::wstring& text);
    HRESULT DeleteRow();
    void Clear();
    // Writes every stored line followed by CR LF. 0, or E_FAIL when the file cannot be written.
    HRESULT Save(const std::wstring& fileName);

    int32_t LineCount() const { return lineCount; }
    const std::vector<std::wstring>& Lines() const { return lines; }
    // 1 at the start of a load, grows at every line end passed.
    int32_t LineNumber() const { return lineNumber; }

protected:
    HRESULT ReadBuffer();
    bool ReadLine(std::wstring& out);
    // Runs after every load, whichever class's load function was called, so that a data script loaded
    // through the base class's functions still has its keys.
    virtual void OnLinesLoaded() {}
    virtual void OnRowAdded() {}

    const uint8_t* buffer = nullptr; // the raw text while a load runs
    int32_t size = 0;
    int32_t lineNumber = 0;
    int32_t position = 0;
    int32_t lineCount = 0;
    std::vector<std::wstring> lines;
};

class CScript : public CScriptBase {
public:
    CScript() = default;
    ~CScript() override;

    // Loads the file (or text) and splits its lines into keys and values. 0 or the load's error.
    HRESULT Load(const std::wstring& fullPath);
    using CScriptBase::LoadFromString;

    // Select the first, or the (n + 1)-th, line with the key. 0, or E_FAIL (the selection is then empty).
    HRESULT FindKey(const std::wstring& key);
    HRESULT FindKeyNth(const std::wstring& key, int n);
    // The first n below `limit` whose line of `key` has `first` as field 0 (as GetString(0) reads it,
    // letters compared without case), selected as FindKeyNth(key, n) selects it. Gives that n; -1 when the
    // key's lines ran out first (nothing is then selected); `limit` when the limit came first (the line
    // FindKeyNth(key, limit - 1) selects stays selected).
    int FindKeyWithFirstField(const std::wstring& key, std::wstring_view first, int limit);

    // Field access on the selected line; a field past the last is empty.
    void GetField(int field, std::wstring& out) const;
    std::wstring GetString(int field) const;
    int GetInt(int field) const;     // decimal, as atoi; 0 for an empty field
    float GetFloat(int field) const; // as atof; 0 for an empty field
    // Three floats from fields first, first + 1 and first + 2.
    void GetVector(int first, float& x, float& y, float& z) const;

    // Appends a line with the key and an empty value, and selects it.
    void AddKey(const std::wstring& key);
    // Changes field n of the selected line, adding empty fields up to it.
    void SetField(int field, const std::wstring& text);
    void SetString(int field, const std::wstring& text);
    void SetInt(int field, int value);
    void SetFloat(int field, float value);
    void ClearValue();
    // Removes all keys, values and value counts (the stored lines stay).
    void Clear();
    // Writes the script as key=value lines with CR LF. 0, or E_FAIL when the file cannot be written.
    HRESULT Save(const std::wstring& fileName);

    const std::vector<std::wstring>& Keys() const { return keys; }
    const std::vector<std::wstring>& Values() const { return values; }
    const std::vector<uint32_t>& ValueCounts() const { return valueCounts; }
    const std::wstring& CurrentValue() const { return currentValue; }
    int32_t CurrentValueCount() const { return currentValueCount; }
    int32_t CurrentIndex() const { return currentIndex; }

protected:
    void OnLinesLoaded() override;
    void OnRowAdded() override;

private:
    void ParseLine(const std::wstring& line);
    void UpdateLine(size_t i);
    void PushKey(std::wstring key);
    void SelectLine(const std::wstring& key, int n, size_t i);
    void ClearSelection();
    std::vector<std::wstring> keys;
    // A hash of each key with its letters folded, parallel to keys: lookups compare the full keys only
    // where the hashes agree (layouts are searched hundreds of times at start-up).
    std::vector<uint32_t> keyHashes;
    // The last line FindKeyNth found: a walk through the lines of one key (n, n + 1, ...) goes on from
    // there instead of counting from the top again. Keys are only appended or all cleared, so what lies
    // before it never changes; Clear forgets it.
    std::wstring lastKey;
    int lastN = -1;
    size_t lastFound = 0;
    std::vector<uint32_t> valueCounts;
    std::vector<std::wstring> values;
    std::wstring currentValue;
    int32_t currentValueCount = 0;
    int32_t currentIndex = -1;
};

// Field 0 of the (n + 1)-th line with the key in that file, or an empty string (logged).
std::wstring ReadScriptValue(const std::wstring& fullPath, const std::wstring& key, int n);
// Sets field 0 of the (n + 1)-th line with the key (adding the key when missing) and saves the file. A
// missing file is not created. 0 or the error.
HRESULT WriteScriptValue(const std::wstring& fullPath, const std::wstring& key, const std::wstring& value,
                         int n);
