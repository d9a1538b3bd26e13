-- A story script's day: dialog lines built and said, flags read and set through the host, choices
-- made on them and a wait after every line (the script runs as a coroutine that yields at each wait).
local flags, chars = {}, 0
for k = 0, 15 do flags[k] = 0 end
local function say(t) chars = chars + #t end
local function getFlag(k) return flags[k] end
local function setFlag(k, v) flags[k] = v end
local function wait(ticks) coroutine.yield(ticks) end
local said = 0
local function line(who, n)
  local text = who .. ": line " .. n .. ", the road north"
  say(text)
  said = said + 1
  local flag = getFlag(n % 16)
  if flag > 2 then setFlag(n % 16, 0) else setFlag(n % 16, flag + 1) end
  wait(0)
end
local story = coroutine.wrap(function()
  local i = 0
  while i < 100000 do
    if i % 3 == 0 then line("Mira", i)
    elseif i % 3 == 1 then line("Old Tam", i)
    else line("Guard", i) end
    i = i + 1
  end
  local total = 0
  i = 0
  while i < 16 do total = total + getFlag(i); i = i + 1 end
  print(said)
  print(total)
  return nil
end)
while story() ~= nil do end
