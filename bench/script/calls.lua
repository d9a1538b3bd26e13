-- A function of three parameters called a million times.
local function mix(a, b, c) return (a + b - c) & 0xFFFFFFFF end
local i, s = 0, 0
while i < 1000000 do s = mix(s, i, 3); i = i + 1 end
if s >= 0x80000000 then s = s - 0x100000000 end
print(s)
