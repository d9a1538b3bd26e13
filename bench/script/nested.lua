-- Calls inside calls: small functions of one and two parameters whose results are arguments of the
-- next, half a million times.
local function sum(a, b) return a + b end
local function twice(x) return sum(x, x) end
local function mix(a, b) return sum(twice(a), b) - twice(b % 7) end
local i, s = 0, 0
while i < 500000 do s = mix(s % 1000, i); i = i + 1 end
print(s)
