local d = {x = 0}
local i = 0
while i < 100000 do
  local k = "key" .. i
  d[k] = i
  i = i + 1
end
local s = 0
i = 0
while i < 100000 do
  local k = "key" .. i
  s = s + d[k]
  i = i + 1
end
