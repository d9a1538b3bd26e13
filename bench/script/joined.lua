-- Conditions of several comparisons, as people write them: joined with "and" and "or" and negated, a
-- loop's own condition among them, a million steps.
local function count(n)
  local i, a, b = 0, 0, 0
  while i < n and a >= 0 do
    if i % 3 == 0 or i % 5 == 0 then a = a + 1 end
    if i > 10 and b < 1000 then b = b + 2 end
    if i & 1 == 0 then b = b - 1 end
    i = i + 1
  end
  return a + b
end
print(count(1000000))
