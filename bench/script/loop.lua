-- A counting loop to ten million (wrapping in 32 bits as the script machine's integers do).
local i, s = 0, 0
while i <= 10000000 do s = (s + i) & 0xFFFFFFFF; i = i + 1 end
if s >= 0x80000000 then s = s - 0x100000000 end
print(s)
