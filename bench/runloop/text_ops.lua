local n = 0
local k = 0
local p = ""
local i = 0
while i < 200000 do
  local s = "caller-" .. i
  k = #s
  n = n + k
  p = string.sub(s, 1, 6)
  if p == "caller" then
    n = n + 1
  end
  i = i + 1
end
