-- Building a text by a hundred thousand appends (Lua's idiom: a table of pieces, joined once).
local parts = {"x"}
local i = 0
while i < 100000 do parts[#parts + 1] = "ab"; parts[#parts + 1] = tostring(i % 10); i = i + 1 end
print(#table.concat(parts))
