-- A counting loop to ten million, the bound passed as a parameter (wrapping in 32 bits as the script
-- machine's integers do).
local function count(n)
  local i, s = 0, 0
  while i <= n do s = (s + i) & 0xFFFFFFFF; i = i + 1 end
  if s >= 0x80000000 then s = s - 0x100000000 end
  return s
end
print(count(10000000))
