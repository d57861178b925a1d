@echo off
rem Checks a stored test set against pairs.txt: makes the set again with
rem make_set.cmd, into a folder beside it that it removes at the end, and
rem compares each case with its file in the folder given (cases_cmd by
rem default). Names each file that differs or is missing, and ends with
rem status 1 when there is one, or when a case cannot be made:
rem   verify_set.cmd [FOLDER]
rem subseqgen must be in PATH.
setlocal
set "folder=%~1"
if "%folder%"=="" set "folder=cases_cmd"
rem An fc that finds two different files the same (wine's is a stub)
rem would pass any set.
fc /b "%~dp0pairs.txt" "%~f0" >nul 2>nul
if not errorlevel 1 (
  echo %folder% not checked: fc finds two different files the same here 1>&2
  exit /b 1
)
set "fresh=%folder%-fresh-%RANDOM%%RANDOM%"
call "%~dp0make_set.cmd" "%fresh%"
if errorlevel 1 goto unmade
set "differing="
for /f "usebackq tokens=1,2" %%a in ("%~dp0pairs.txt") do call :compare %%a %%b
rd /s /q "%fresh%"
if defined differing exit /b 1
echo %folder%: every case is as its pair makes it
exit /b 0

:unmade
if exist "%fresh%\" rd /s /q "%fresh%"
echo %folder% not checked: the set of pairs.txt could not be made 1>&2
exit /b 1

rem Compares the stored case of the count %1 and the chance %2 with the
rem fresh one (fc /b: status 0 when the bytes are the same); names it and
rem sets the flag when it differs or is missing.
:compare
set "file=%1_%2.in"
if not exist "%folder%\%file%" (
  echo %folder%\%file%: missing
  set "differing=1"
  exit /b 0
)
fc /b "%fresh%\%file%" "%folder%\%file%" >nul
if errorlevel 1 (
  echo %folder%\%file%: differs from subseqgen %1 %2
  set "differing=1"
)
exit /b 0
