-- A sieve of primes below 3000, two hundred times.
local flags = {}
local function sieve()
  local i = 0
  while i < 3000 do flags[i] = 1; i = i + 1 end
  local count = 0
  i = 2
  while i < 3000 do
    if flags[i] ~= 0 then
      count = count + 1
      local j = i + i
      while j < 3000 do flags[j] = 0; j = j + i end
    end
    i = i + 1
  end
  return count
end
local c
local k = 0
while k < 200 do c = sieve(); k = k + 1 end
print(c)
