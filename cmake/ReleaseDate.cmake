# velmora_rfc2822_date(DATE OUT): DATE (YYYY-MM-DD) at midnight UTC as a
# Debian changelog writes dates, "Sun, 20 Dec 2026 00:00:00 +0000".
function(velmora_rfc2822_date date out)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "not a YYYY-MM-DD date: ${date}")
  endif()
  set(day ${CMAKE_MATCH_3})
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  # Days since 1970-01-01 in the proleptic Gregorian calendar, counting
  # years from March so that the leap day comes last.
  if(m LESS 3)
    math(EXPR y "${y} - 1")
    math(EXPR mp "${m} + 9")
  else()
    math(EXPR mp "${m} - 3")
  endif()
  math(EXPR yoe "${y} % 400")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + (153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR days "${y} / 400 * 146097 + ${doe} - 719468")
  math(EXPR weekday "(${days} + 4) % 7")  # 1970-01-01 was a Thursday
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} wname)
  math(EXPR mi "${CMAKE_MATCH_2} - 1")
  list(GET months ${mi} mname)
  set(${out} "${wname}, ${day} ${mname} ${CMAKE_MATCH_1} 00:00:00 +0000" PARENT_SCOPE)
endfunction()
