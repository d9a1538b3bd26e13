-- Two variables walked through their values and compared each step: less, equal, greater and unequal
-- counted, a million steps.
local function walk(n)
  local i, a, b, less, same, more, apart = 0, 1, 2, 0, 0, 0, 0
  while i < n do
    a = (a * 13 + 7) % 101
    b = (b * 17 + 3) % 97
    if a < b then less = less + 1
    elseif a == b then same = same + 1
    else more = more + 1 end
    if a ~= i % 101 then apart = apart + 1 end
    i = i + 1
  end
  local r = (less * 1000000 + same * 1000 + more + apart) & 0xFFFFFFFF
  if r >= 0x80000000 then r = r - 0x100000000 end
  return r
end
print(walk(1000000))
