-- Conditions as people write them: a computed value compared with a constant, and negative literals
-- (which the compiler writes as a negation), a million steps.
local function count(n)
  local i, a, b, c, x = 0, 0, 0, 0, 2
  while i < n do
    if i % 3 == 0 then a = a + 1 end
    if x * 2 - i % 5 == -1 then b = b + 1 end
    x = (x * 5 + i % 7 + 30) % 11 - 5
    if x < -2 then c = c + 1 end
    i = i + 1
  end
  return a + b + c
end
print(count(1000000))
