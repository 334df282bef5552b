local d = {}
local i = 0
while i < 200000 do
  d[i] = i * 2
  i = i + 1
end
local s = 0
i = 0
while i < 200000 do
  s = s + d[i]
  i = i + 1
end
