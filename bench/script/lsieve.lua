-- A sieve of primes below a bound passed as a parameter, over a local array, two hundred times.
local function sieve(n)
  local flags = {}
  local i = 0
  while i < n do flags[i] = 1; i = i + 1 end
  local count = 0
  i = 2
  while i < n do
    if flags[i] == 1 then
      count = count + 1
      local j = i + i
      while j < n do flags[j] = 0; j = j + i end
    end
    i = i + 1
  end
  return count
end
local c
local k = 0
while k < 200 do c = sieve(3000); k = k + 1 end
print(c)
