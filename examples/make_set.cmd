@echo off
rem Makes the test set of pairs.txt (one case a line: an item count and a keep
rem probability), one file a case named by its pair (1000_0.5.in is
rem "subseqgen 1000 0.5"), in the folder given (cases_cmd by default), and
rem stops at the first failure, ending with status 1:
rem   make_set.cmd [FOLDER]
rem A case that fails leaves no file behind. subseqgen must be in PATH.
setlocal
set "folder=%~1"
if "%folder%"=="" set "folder=cases_cmd"
if not exist "%folder%\" mkdir "%folder%"
rem The program reads a chance with the decimal mark of the user's locale:
rem the point of pairs.txt becomes that mark, so that a case is the same
rem under every locale.
set "mark=."
for /f "tokens=3" %%m in ('reg query "HKCU\Control Panel\International" /v sDecimal 2^>nul') do set "mark=%%m"
rem After a failure the loop makes no more cases: a flag, checked by each
rem pass, since not every cmd leaves a loop at a goto.
set "failed="
for /f "usebackq tokens=1,2" %%a in ("%~dp0pairs.txt") do if not defined failed call :case %%a %%b
if defined failed exit /b 1
exit /b 0

rem Makes the case of the count %1 and the chance %2 (with a point) into its
rem file; after a failure removes the file and sets the flag.
:case
set "file=%folder%\%1_%2.in"
set "chance=%~2"
call set "chance=%%chance:.=%mark%%%"
subseqgen %1 %chance% >"%file%"
if not errorlevel 1 exit /b 0
del "%file%"
echo %file% (subseqgen %1 %2) failed 1>&2
set "failed=1"
exit /b 1
